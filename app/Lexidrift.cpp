// The desktop application: one process, one user-interface thread. Only the
// main window is shown at start; closing it ends the application.

#include <QApplication>

#include "app/GUI.h"
#include "app/Startup.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lexidrift"));
    // Auxiliary windows may stay open; the main window alone decides.
    QApplication::setQuitOnLastWindowClosed(false);

    const auto windows = lexidrift::CreateApplicationWindows();
    windows->Main->Closed = [] { QCoreApplication::quit(); };
    windows->Main->show();
    return QApplication::exec();
}
