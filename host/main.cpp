// brainmark: the desktop player. Plays the movie named on the command line, or the one appended to
// its own executable when it is a projector.

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "host/desktop_host.h"
#include "host/file_association.h"
#include "host/main_window.h"

int main(int argc, char** argv) {
    using namespace brainmark;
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

    if (!host.projectorMode())
        FileAssociation::forUser().registerPlayer(QCoreApplication::applicationFilePath());
    return app.exec();
}
