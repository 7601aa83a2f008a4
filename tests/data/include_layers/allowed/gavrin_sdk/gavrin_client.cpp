// The engine bridges sit below the services.
void post() { GavrinClient::instance().send(); }
