// A command line split into words and turned into the line the instrument receives, for every
// command word.
#include "clocksearch.h"
#include "commandsender.h"
#include "words.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList words = splitWords(line);
    if (words.isEmpty() || words.join(QLatin1Char(' ')) != line)
        std::abort();
    static const char *const commands[] = {"set_clock",    "setup",    "run",
                                           "stop",         "binary",   "write_binary_wfm_to_fpga",
                                           "write_offset", "load_wfm3"};
    ClockState clock;
    clock_search::searchFast(25e6, clock);
    for (const char *command : commands) {
        words[0] = QString::fromLatin1(command);
        const QByteArray wire = wireText(words, clock);
        if (words[0] == QLatin1String("load_wfm3")) {
            if (!wire.isEmpty())
                std::abort();
            continue;
        }
        if (!wire.startsWith(command) || !wire.endsWith('\n'))
            std::abort();
    }
    return 0;
}
