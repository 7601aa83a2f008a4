#include "standin_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption portOption("port", "Port on 127.0.0.1 (0: chosen by the system, printed).", "port", "0");
    QCommandLineOption logOption("log", "JSON-lines request log file.", "file");
    QCommandLineOption keyOption("aes-key", "Body sealing key text.", "key", STANDIN_DEFAULT_AES_KEY);
    QCommandLineOption smsOption("sms-sign-key", "SMS request signing key.", "key", STANDIN_DEFAULT_SMS_SIGN_KEY);
    QCommandLineOption filesOption("files", "Folder served as object store and web host.", "dir");
    parser.addOptions({portOption, logOption, keyOption, smsOption, filesOption});
    parser.process(app);

    StandinService::Options options;
    options.logPath = parser.value(logOption);
    options.aesKey = parser.value(keyOption);
    options.smsSignKey = parser.value(smsOption);
    options.filesRoot = parser.value(filesOption);
    StandinService service(options);
    // listen returns the port actually bound, so an asked port of 0 yields the system's choice; 0
    // coming back means binding failed.
    const quint16 port = service.listen(static_cast<quint16>(parser.value(portOption).toUInt()));
    if (port == 0) {
        std::fprintf(stderr, "standin service: cannot listen\n");
        return 1;
    }
    // Flushed at once because app.exec() does not return while serving, and a process reading this
    // pipe would otherwise wait for the line.
    std::printf("PORT %u\n", port);
    std::fflush(stdout);
    return app.exec();
}
