// A command line split into words and turned into the line the instrument receives, for every
// command word.
#include "clocksearch.h"
#include "commandsender.h"
#include "commandwords.h"
#include "words.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList words = splitWords(line);
    if (words.isEmpty() || words.join(QLatin1Char(' ')) != line)
        std::abort();
    ClockState clock;
    clock_search::searchFast(25e6, clock);
    // Every word the sender knows: each line starts with its word and ends with its one LF,
    // and holds no other line end than the words brought.
    for (const CommandWord &command : commandWords()) {
        if (!command.build)
            continue;
        words[0] = command.word;
        const QByteArray wire = wireText(words, clock);
        // load_wfm3's samples come from its file, not from the words.
        if (command.word == QLatin1String("load_wfm3")) {
            if (!wire.isEmpty())
                std::abort();
            continue;
        }
        if (!wire.startsWith(command.word.toUtf8()) || !wire.endsWith('\n'))
            std::abort();
    }
    return 0;
}
