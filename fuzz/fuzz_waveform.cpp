// A waveform file as people write it by hand: read, encoded, scaled and turned into text.
#include "conversions.h"
#include "waveform.h"

#include <cstdint>
#include <cstdlib>

// Each stage works on the same split lines inside its own try block, so a HandlerError, which
// counts as a proper refusal, ends that stage alone and the later ones still run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = splitWaveformLines(bytes);
    const int count = int(lines.size());
    // The first line doubles as the operator's count text.
    const QString countText = lines.isEmpty() ? QString() : lines.first();
    try {
        // Both counts are computed before the loop body starts, so a throw from either skips the
        // block checks for both.
        for (const SampleCount &c : {windowSampleCount(true, countText, count),
                                     windowSampleCount(false, countText, count)}) {
            if (c.refusal.isEmpty()) {
                if (c.n < 0 || c.n > count || c.n > waveform::kMaxSamples)
                    std::abort();
                const QByteArray block = EncodeSampleBlock(lines, c.n);
                // Two bytes per sample: a count of 3 must give 6 bytes, none of them LF, Ctrl-C or
                // Ctrl-D.
                if (block.size() != 2 * c.n || block.contains('\n') || block.contains('\x03') ||
                    block.contains('\x04'))
                    std::abort();
            }
        }
    } catch (const HandlerError &) {
    }
    try {
        const SampleCount c = commandLineSampleCount(countText, count);
        // Unlike the window's count, this one is held only to the number of lines, not to
        // kMaxSamples.
        if (c.refusal.isEmpty() && (c.n < 0 || c.n > count))
            std::abort();
    } catch (const HandlerError &) {
    }
    try {
        const QByteArray scaled = scaledWaveformText(lines);
        if (scaled.count("\r\n") != count)
            std::abort();
    } catch (const HandlerError &) {
    }
    try {
        const QByteArray wire = loadWfmWireText(lines, qMin(count, 2048));
        // The command loop ends a command at LF, so a second one would split the line in two.
        if (!wire.startsWith("load_wfm") || !wire.endsWith('\n') || wire.count('\n') != 1)
            std::abort();
    } catch (const HandlerError &) {
    }
    return 0;
}
