#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::fputs("Wenk Halvira: the application window is not built yet; the core library and its tests are.\n", stdout);
    return 0;
}
