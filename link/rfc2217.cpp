/*
 * Turns the client half of the COM-PORT conversation into plain byte strings: the caller sends
 * what the methods return, and feed() splits what arrives into device bytes and replies. start()
 * notes which options it asked for, so that negotiate() can tell an answer from a new request.
 * configure() sets the answers to wait for and holds back device input; subnegotiation(), reached
 * from feed(), ticks those answers off and ends the hold when the purge is answered.
 */
#include "rfc2217.h"

#include <initializer_list>

namespace rfc2217 {

namespace {
// A subnegotiation longer than any COM-PORT answer is garbage; only its head is kept.
constexpr qsizetype kSubLimit = 64;
// Bounds m_stale: while input is held back, device bytes past this many are discarded, so a
// talkative device cannot make it grow.
constexpr qsizetype kStaleKept = 256;

QByteArray bytesOf(std::initializer_list<quint8> values)
{
    // Built from numbers, so that a 0 such as kBinary stays a byte; a C string would end there.
    QByteArray out;
    out.reserve(qsizetype(values.size()));
    for (const quint8 v : values)
        out.append(char(v));
    return out;
}

QByteArray verb(quint8 v, quint8 option)
{
    return bytesOf({kIac, v, option});
}

QByteArray byteValue(quint8 v)
{
    return QByteArray(1, char(v));
}
} // namespace

QByteArray escape(const QByteArray &data)
{
    // Without a 0xFF the input itself is returned, sharing its buffer; otherwise the count gives
    // the exact wire size and one allocation is enough.
    const qsizetype iacs = data.count(char(kIac));
    if (iacs == 0)
        return data;
    QByteArray wire;
    wire.reserve(data.size() + iacs);
    for (const char c : data) {
        wire.append(c);
        if (quint8(c) == kIac)
            wire.append(c);
    }
    return wire;
}

qsizetype dataBytesCarried(const QByteArray &data, qsizetype wireBytes)
{
    // A 0xFF counts only when both its wire bytes fit. For data 41 FF 42, sent as 41 FF FF 42, two
    // wire bytes carry 1 data byte and three carry 2.
    qsizetype wire = 0;
    qsizetype n = 0;
    while (n < data.size()) {
        const qsizetype width = quint8(data.at(n)) == kIac ? 2 : 1;
        if (wire + width > wireBytes)
            break;
        wire += width;
        ++n;
    }
    return n;
}

QByteArray command(quint8 code, const QByteArray &value)
{
    // A raw 0xFF in the value would read as IAC and end it early: a rate of 65535, 00 00 FF FF,
    // goes out as 00 00 FF FF FF FF.
    return bytesOf({kIac, kSb, kComPort, code}) + escape(value) + bytesOf({kIac, kSe});
}

bool Client::wantedHere(quint8 option)
{
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

bool Client::wantedThere(quint8 option)
{
    // No echo from the server: the instrument's own echo is the only one the program expects.
    return option == kBinary || option == kSuppressGoAhead;
}

QByteArray Client::start()
{
    QByteArray out;
    for (const quint8 o : {kComPort, kBinary, kSuppressGoAhead}) {
        // Set before the server can answer, so that its DO is taken as the reply to this WILL and
        // draws no second one.
        m_local[o].asked = true;
        out += verb(kWill, o);
    }
    for (const quint8 o : {kBinary, kSuppressGoAhead}) {
        m_remote[o].asked = true;
        out += verb(kDo, o);
    }
    return out;
}

QByteArray Client::settingsOnly(const LineSettings &line) const
{
    // The rate travels as four bytes, highest first: 115200 is 0x0001C200, sent as 00 01 C2 00.
    const quint32 rate = quint32(line.baudRate);
    const QByteArray rateBytes =
        bytesOf({quint8(rate >> 24), quint8(rate >> 16), quint8(rate >> 8), quint8(rate)});
    return command(kSetBaudRate, rateBytes) + command(kSetDataSize, byteValue(line.dataBits)) +
           command(kSetParity, byteValue(line.parity)) +
           command(kSetStopSize, byteValue(line.stopBits)) +
           command(kSetControl, byteValue(kNoFlowControl));
}

QByteArray Client::mark()
{
    // Counted here and, for each rate answer, in subnegotiation(); marksAnswered() compares the
    // two totals.
    ++m_baudAsked;
    return command(kSetBaudRate, QByteArray(4, '\0'));
}

QByteArray Client::configure(const LineSettings &line)
{
    ++m_baudAsked;
    // One bit per command code. The three SET-CONTROL commands share bit 5, so the first answer to
    // one of them sets it. Clearing m_answered keeps answers seen earlier from counting.
    m_awaited = (1u << kSetBaudRate) | (1u << kSetDataSize) | (1u << kSetParity) |
                (1u << kSetStopSize) | (1u << kSetControl) | (1u << kPurgeData);
    m_answered = 0;
    m_dropUntilPurged = true;
    // Many USB CDC devices send only while DTR is set, as on a local port; their answers are
    // not waited for (a server in front of a pty cannot set them).
    return settingsOnly(line) + command(kSetControl, byteValue(kDtrOn)) +
           command(kSetControl, byteValue(kRtsOn)) + command(kPurgeData, byteValue(kPurgeReceived));
}

bool Client::configured() const
{
    // Before configure() the mask is 0 and the comparison alone would be true, hence the first
    // test.
    return m_awaited != 0 && (m_answered & m_awaited) == m_awaited;
}

void Client::negotiate(quint8 v, quint8 option, QByteArray &replies)
{
    // Answers only change state, so that two sides that both answer every request do not
    // talk for ever (RFC 1143).
    switch (v) {
    case kDo: {
        // DO and DONT speak of this side's options, WILL and WONT of the server's, which is why
        // the two pairs use different tables.
        Option &o = m_local[option];
        if (!wantedHere(option)) {
            replies += verb(kWont, option);
        } else if (!o.enabled) {
            o.enabled = true;
            if (!o.asked)
                replies += verb(kWill, option);
            // The question is settled: after a later DONT, a new DO counts as the server's own
            // request and gets a WILL.
            o.asked = false;
        }
        break;
    }
    case kDont: {
        Option &o = m_local[option];
        // Only giving up an option in use is confirmed; a DONT that merely refuses our WILL needs
        // no reply.
        if (o.enabled)
            replies += verb(kWont, option);
        o.enabled = false;
        o.asked = false;
        if (option == kComPort)
            m_comPortRefused = true;
        break;
    }
    case kWill: {
        Option &o = m_remote[option];
        if (!wantedThere(option)) {
            replies += verb(kDont, option);
        } else if (!o.enabled) {
            o.enabled = true;
            if (!o.asked)
                replies += verb(kDo, option);
            o.asked = false;
        }
        break;
    }
    case kWont: {
        Option &o = m_remote[option];
        if (o.enabled)
            replies += verb(kDont, option);
        o.enabled = false;
        o.asked = false;
        break;
    }
    default:
        break;
    }
}

void Client::subnegotiation()
{
    if (m_sub.size() < 2 || quint8(m_sub.at(0)) != kComPort)
        return;
    const quint8 code = quint8(m_sub.at(1));
    // Leaves 101 to 131, so the shift below stays between 1 and 31 and fits the 32-bit mask: 112,
    // the purge's answer, sets bit 12.
    if (code <= kServerOffset || code > kServerOffset + 31)
        return;
    const quint8 asked = code - kServerOffset;
    m_answered |= 1u << asked;
    if (asked == kSetBaudRate)
        ++m_baudAnswers;
    // Option, code and four rate bytes make 6. A shorter answer still counts as one but leaves the
    // confirmed rate as it was.
    if (asked == kSetBaudRate && m_sub.size() >= 6) {
        const auto b = [this](int i) { return quint32(quint8(m_sub.at(i))); };
        m_confirmedBaud = qint32((b(2) << 24) | (b(3) << 16) | (b(4) << 8) | b(5));
    }
    if (asked == kPurgeData)
        m_dropUntilPurged = false;
}

void Client::feed(const char *bytes, qsizetype size, QByteArray &data, QByteArray &replies)
{
    const auto deliver = [this, &data](char c) {
        // Without binary mode a server sends CR as CR NUL (RFC 854).
        const bool stuffed = m_lastWasCr && c == '\0' && !m_remote[kBinary].enabled;
        // Updated before the return, so only one NUL is removed after a CR. Being a member, it
        // also joins a CR and NUL that arrive in separate calls.
        m_lastWasCr = c == '\r';
        if (stuffed)
            return;
        if (!m_dropUntilPurged)
            data.append(c);
        else if (m_stale.size() < kStaleKept)
            m_stale.append(c);
    };
    // The parser's state lives in members, so a command may be cut at any byte between two calls.
    // Bytes are handled strictly in order: device bytes behind the purge's answer in the same
    // piece already reach `data`.
    for (qsizetype i = 0; i < size; ++i) {
        const quint8 b = quint8(bytes[i]);
        switch (m_state) {
        case State::Data:
            if (b == kIac)
                m_state = State::Iac;
            else
                deliver(char(b));
            break;
        case State::Iac:
            if (b == kIac) {
                deliver(char(b));
                m_state = State::Data;
            } else if (b >= kWill && b <= kDont) {
                m_negotiating = true;
                m_verb = b;
                m_state = State::Verb;
            } else if (b == kSb) {
                m_sub.clear();
                m_state = State::Sub;
            } else {
                // NOP, go-ahead, data mark and the like carry nothing for the program.
                m_state = State::Data;
            }
            break;
        case State::Verb:
            negotiate(m_verb, b, replies);
            m_state = State::Data;
            break;
        case State::Sub:
            if (b == kIac)
                m_state = State::SubIac;
            else if (m_sub.size() < kSubLimit)
                m_sub.append(char(b));
            break;
        case State::SubIac:
            if (b == kIac) {
                if (m_sub.size() < kSubLimit)
                    m_sub.append(char(b));
                m_state = State::Sub;
            } else if (b == kSe) {
                subnegotiation();
                m_state = State::Data;
            } else {
                // A subnegotiation cut short by another command: it ends here, and the
                // command is read as one.
                subnegotiation();
                m_state = State::Iac;
                // Steps back so that the loop reads this byte again in the Iac state, where its
                // IAC has already been seen.
                --i;
            }
            break;
        }
    }
}

} // namespace rfc2217
