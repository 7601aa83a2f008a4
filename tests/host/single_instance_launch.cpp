// One launch's claim on the profile, in a process of its own so the test can
// start it from an environment of its choosing. Prints "ready", claims the
// profile once a line arrives on its input, prints how the claim ended
// ("claimed", "activated", "refused", "unlockable") and, while it holds the
// profile, "raised" for each notice; it ends when its input closes.
#include "single_instance.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    say("ready");
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
    }
    SingleInstance instance;
    switch (instance.claim(3000)) {
    case SingleInstance::Claim::Activated:
        say("activated");
        return 0;
    case SingleInstance::Claim::Refused:
        say("refused");
        return 0;
    case SingleInstance::Claim::Unlockable:
        say("unlockable");
        return 0;
    case SingleInstance::Claim::Claimed:
        say("claimed");
        break;
    }
    QObject::connect(&instance, &SingleInstance::activateRequested, [] { say("raised"); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return app.exec();
}
