// The launch benchmarks' reference: a Qt 6 Widgets program that shows one empty window of the
// workspace window's size, titled by its one argument, and runs until it is terminated.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Minimal"));
    window.resize(1260, 820);
    window.show();
    return QApplication::exec();
}
