#pragma once

#include <QByteArray>
#include <QtGlobal>

// The client's side of a serial port shared over the network with Telnet's COM-PORT option
// (RFC 2217), as ser2net serves it: option negotiation, the line settings, the purge of stale
// input, and the instrument's bytes in both directions with 0xFF doubled on the wire. No
// sockets here: bytes in, bytes out.
namespace rfc2217 {

constexpr quint8 kIac = 255;
constexpr quint8 kDont = 254;
constexpr quint8 kDo = 253;
constexpr quint8 kWont = 252;
constexpr quint8 kWill = 251;
constexpr quint8 kSb = 250;
constexpr quint8 kSe = 240;

constexpr quint8 kBinary = 0;
constexpr quint8 kEcho = 1;
constexpr quint8 kSuppressGoAhead = 3;
constexpr quint8 kComPort = 44;

// COM-PORT commands as the client sends them; the server answers each with the same code
// plus kServerOffset.
constexpr quint8 kSetBaudRate = 1;
constexpr quint8 kSetDataSize = 2;
constexpr quint8 kSetParity = 3;
constexpr quint8 kSetStopSize = 4;
constexpr quint8 kSetControl = 5;
constexpr quint8 kPurgeData = 12;
constexpr quint8 kServerOffset = 100;

// SET-PARITY values.
constexpr quint8 kParityNone = 1;
constexpr quint8 kParityOdd = 2;
constexpr quint8 kParityEven = 3;
constexpr quint8 kParityMark = 4;
constexpr quint8 kParitySpace = 5;
// SET-STOPSIZE values.
constexpr quint8 kStopOne = 1;
constexpr quint8 kStopTwo = 2;
constexpr quint8 kStopOneAndHalf = 3;
// SET-CONTROL values.
constexpr quint8 kNoFlowControl = 1;
constexpr quint8 kDtrOn = 8;
constexpr quint8 kRtsOn = 11;
// PURGE-DATA: what the server has received from the device and not yet sent on.
constexpr quint8 kPurgeReceived = 1;

// The instrument's bytes as they go on the wire: every 0xFF doubled.
QByteArray escape(const QByteArray &data);
// How many of `data`'s bytes the first `wireBytes` bytes of escape(data) carry whole.
qsizetype dataBytesCarried(const QByteArray &data, qsizetype wireBytes);
// One COM-PORT command: IAC SB COM-PORT command value IAC SE, the value escaped.
QByteArray command(quint8 code, const QByteArray &value);

struct LineSettings
{
    qint32 baudRate = 115200;
    quint8 dataBits = 8;
    quint8 parity = kParityNone;
    quint8 stopBits = kStopOne;
};

// The client's state over one connection.
class Client
{
public:
    // What the client says first: it will speak COM-PORT and binary, and asks the server for
    // binary and no go-aheads.
    QByteArray start();
    // The line settings (rate, data bits, parity, stop bits, no flow control, DTR and RTS on)
    // and the purge of what the server still holds from the device. Input that arrives before
    // the server confirms the purge is stale and dropped.
    QByteArray configure(const LineSettings &line);
    // A question the server answers only once it has read everything sent before it (SET-BAUDRATE
    // 0 asks the rate): ser2net reads the network as its device takes bytes, a few kB ahead,
    // and closes the connection instead when its device went away.
    QByteArray mark();
    // Every mark has its answer.
    bool marksAnswered() const { return m_baudAnswers >= m_baudAsked; }
    // The line settings alone, for a change while the port is open.
    QByteArray settingsOnly(const LineSettings &line) const;

    // Takes bytes from the server, in pieces of any size: the instrument's bytes go to `data`,
    // the answers the negotiation needs to `replies` (to be sent back at once).
    void feed(const char *bytes, qsizetype size, QByteArray &data, QByteArray &replies);
    void feed(const QByteArray &bytes, QByteArray &data, QByteArray &replies)
    {
        feed(bytes.constData(), bytes.size(), data, replies);
    }

    // The server has begun the Telnet negotiation (servers speak first).
    bool negotiating() const { return m_negotiating; }
    // The server agreed to COM-PORT (DO COM-PORT).
    bool comPortAgreed() const { return m_local[kComPort].enabled; }
    // The server refused it (DONT COM-PORT).
    bool comPortRefused() const { return m_comPortRefused; }
    // The server answered every line setting and the purge sent by configure().
    bool configured() const;
    // The head of the input dropped as stale (a server may say why it closes there).
    QByteArray stale() const { return m_stale; }
    // The rate the server says it set, 0 before it said.
    qint32 confirmedBaudRate() const { return m_confirmedBaud; }

private:
    struct Option
    {
        bool enabled = false;
        bool asked = false;
    };
    enum class State
    {
        Data,
        Iac,
        Verb,
        Sub,
        SubIac
    };
    static bool wantedHere(quint8 option);
    static bool wantedThere(quint8 option);
    void negotiate(quint8 verb, quint8 option, QByteArray &replies);
    void subnegotiation();

    State m_state = State::Data;
    quint8 m_verb = 0;
    QByteArray m_sub;
    QByteArray m_stale;
    bool m_lastWasCr = false;
    Option m_local[256];  // what this side does (WILL)
    Option m_remote[256]; // what the server does (DO)
    bool m_comPortRefused = false;
    bool m_negotiating = false;
    bool m_dropUntilPurged = false;
    quint32 m_answered = 0; // bit n: server command kServerOffset + n seen
    quint32 m_awaited = 0;
    qint32 m_confirmedBaud = 0;
    int m_baudAsked = 0;
    int m_baudAnswers = 0;
};

} // namespace rfc2217
