#pragma once

#include <QString>

// Ports shared on the network by name: rfc2217://HOST:PORT (a serial port with its line
// settings, Telnet's COM-PORT option) and socket://HOST:PORT (a raw TCP stream), as the tools
// that share ports name them. "?timeout=SECONDS" after the port sets how long an open may take.
struct NetworkPortName
{
    enum Kind
    {
        Rfc2217,
        Raw
    };
    Kind kind = Rfc2217;
    QString host; // without the brackets of an IPv6 address
    quint16 port = 0;
    int timeoutMs = 3000;
};

// Whether `name` begins as a network port name does (rfc2217:// or socket://, any case).
bool isNetworkPortName(const QString &name);
// Whether `name` begins as a network port name of that kind does.
bool isNetworkPortName(const QString &name, NetworkPortName::Kind kind);
// Why `name`, which begins as a network port name, is not a usable one; empty when it is.
QString networkPortNameProblem(const QString &name);
// The parts of a usable network port name.
NetworkPortName parseNetworkPortName(const QString &name);
