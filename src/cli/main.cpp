#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {
int usage() {
    std::fputs("usage: ondrel-cli settings decode FILE\n"
               "       ondrel-cli settings encode INIFILE [--section ESC0] [--plain] -o OUT\n"
               "       ondrel-cli hex to-bin FILE.hex OUT.bin\n"
               "       ondrel-cli hex from-bin FILE.bin OUT.hex [--start ADDR] [--skip-fill]\n"
               "       ondrel-cli music encode \"SCRIPT\"\n"
               "       ondrel-cli music decode HEX96 [--numerator] [--spaces]\n",
               stderr);
    return 1;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) return usage();
    return usage();
}
