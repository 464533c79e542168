#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTextStream(stdout) << "Varnelo for MAC: the core is built; the application window is not built yet.\n";
    return 0;
}
