#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char **argv)
{
    // Without TZ, glibc checks /etc/localtime on every local-time conversion;
    // naming the file once makes those conversions cheap.
    if (!std::getenv("TZ")) {
        setenv("TZ", ":/etc/localtime", 0);
        tzset();
    }
    QCoreApplication app(argc, argv);
    std::fputs("Wenk Halvira: the application window is not built yet; the core library and its tests are.\n", stdout);
    return 0;
}
