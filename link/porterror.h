#pragma once

#include <QString>

// Why an open failed, for the program to tell one cause from another; the words beside it say
// the same to the operator and are what the messages show.
enum class PortError
{
    None,
    // Nothing stands for the name: the scan passes such a port by without a word.
    NoSuchDevice,
    // A file, a folder or a device that takes no line settings.
    NotSerial,
    PermissionDenied,
    // Another program holds the device, or the server serves another client.
    Busy,
    // The server's host is unknown or unreachable, or it took no connection in time.
    NoConnection,
    // Whatever else the system or the server said.
    Other,
};

struct PortFailure
{
    PortError error = PortError::None;
    QString words;

    bool failed() const { return error != PortError::None; }
};
