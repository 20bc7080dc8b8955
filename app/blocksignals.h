#pragma once

// While alive, an interrupt (Ctrl-C, SIGINT, SIGTERM; on Windows the console's Ctrl-C and
// Ctrl-Break) does not end the program at once: it stops the sample block that is going out,
// whose rest is then filled with zeros. A second one ends the program at once, saying how many
// bytes the instrument still waits for.
class BlockSignals
{
public:
    BlockSignals();
    ~BlockSignals();
    BlockSignals(const BlockSignals &) = delete;
    BlockSignals &operator=(const BlockSignals &) = delete;

    // The exit status the first interrupt asks for (128 + its number), or 0 when none came.
    int exitStatus() const;
};
