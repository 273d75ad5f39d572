// Reference programs for the start-up row: one line on stdout and nothing
// else. Built once plain and once linked against Qt Widgets, which it uses
// only when asked, so that the difference is what linking the toolkit costs
// every start.
#include <cstdio>
#include <cstring>

#ifdef ORVIK_REFERENCE_QT
#include <QApplication>
#endif

int main(int argc, char** argv) {
#ifdef ORVIK_REFERENCE_QT
    if (argc > 1 && std::strcmp(argv[1], "--qt") == 0) {
        QApplication app(argc, argv);
    }
#else
    (void)argc;
    (void)argv;
#endif
    std::puts("started");
    return 0;
}
