// wenk-corpus <folder> [notes=10000] [seed=1]: writes a benchmark corpus.
#include "Corpus.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

// Arguments left out keep the defaults of CorpusOptions. Without a folder the program exits with 2
// and writes nothing.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: wenk-corpus <folder> [notes] [seed]\n");
        return 2;
    }
    wenk::bench::CorpusOptions options;
    // toInt() gives 0 for text that is not a number, so such a count makes the folders but no
    // notes.
    if (args.size() > 2) options.notes = args[2].toInt();
    if (args.size() > 3) options.seed = args[3].toULongLong();
    auto stats = wenk::bench::generateCorpus(args[1], options);
    std::printf("%d notes, %d folders, %.1f MB\n", stats.files, stats.folders, double(stats.bytes) / 1e6);
    return 0;
}
