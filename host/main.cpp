// brainmark: the desktop player. Plays the movie named on the command line, or the one appended to
// its own executable when it is a projector.

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/desktop_host.h"
#include "host/file_association.h"
#include "host/main_window.h"
#include "support/memory.h"

int main(int argc, char** argv) {
    using namespace brainmark;
    // Without any display Qt would abort; say why instead, and fail.
    auto unset = [](const char* name) {
        const char* value = std::getenv(name);
        return !value || !*value;
    };
    if (unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "brainmark: no display to show the window on (brainmark-headless plays without one)\n");
        return 1;
    }
    keepFreedMemoryForReuse();
    QApplication app(argc, argv);
    // Everything after the program name is one path or URL, spaces included.
    std::string argument;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) argument += ' ';
        argument += argv[i];
    }

    DesktopHost host;
    MainWindow window(host);
    if (!argument.empty()) {
        std::string error;
        if (!host.openMovie(argument, error)) {
            std::fprintf(stderr, "brainmark: %s\n", error.c_str());
            window.showStatus(error);
        }
    } else if (host.openProjector("/proc/self/exe")) {
        window.setAcceptDrops(false);
    }
    host.sizeWindowToMovie();
    window.show();

    if (!host.projectorMode()) {
        FileAssociation association = FileAssociation::forUser();
        QString executable = QCoreApplication::applicationFilePath();
        // An installed package's entry already serves; a per-user copy would only shadow it.
        if (!association.installedEntryServes(executable)) association.registerPlayer(executable);
    }
    return app.exec();
}
