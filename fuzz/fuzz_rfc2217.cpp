// What an RFC 2217 server sends, in pieces: the client must give the same bytes and answers
// whatever the pieces, never more data than came, and 0xFF only where the server doubled it.
#include "rfc2217.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses where the input is cut.
    const QByteArray wire(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const qsizetype cut = wire.isEmpty() ? 0 : qsizetype(data[0]) % (wire.size() + 1);
    rfc2217::Client whole;
    rfc2217::Client pieces;
    whole.start();
    pieces.start();
    whole.configure({});
    pieces.configure({});
    QByteArray wholeData, wholeReplies, pieceData, pieceReplies;
    whole.feed(wire, wholeData, wholeReplies);
    pieces.feed(wire.left(cut), pieceData, pieceReplies);
    pieces.feed(wire.mid(cut), pieceData, pieceReplies);
    if (wholeData != pieceData || wholeReplies != pieceReplies ||
        whole.configured() != pieces.configured())
        std::abort();
    if (wholeData.size() > wire.size() || wholeData.count(char(0xff)) * 2 > wire.count(char(0xff)))
        std::abort();
    // Every answer is a whole three-byte negotiation.
    if (wholeReplies.size() % 3 != 0)
        std::abort();
    return 0;
}
