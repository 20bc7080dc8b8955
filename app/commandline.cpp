#include "commandline.h"

QString usageText()
{
    return QStringLiteral(
        "usage: vrt520 [COMMAND [ARGUMENTS]]\n"
        "Without a command the exerciser window opens. With one, the command is carried out\n"
        "on the port recorded by the last scan and the program ends.\n"
        "\n"
        "  init                          find the instrument and record its port\n"
        "  set_clock RATE                set the D/A clock, 25e6 to 2e9 Hz (e.g. 1.500e9)\n"
        "  setup SIZE LOOP GAP TRIG [run]  set up playback (e.g. setup 512 loop_1 255 trig_auto "
        "run)\n"
        "  load_wfm FILE [COUNT]         send a waveform as a binary block (at most 10000 "
        "samples)\n"
        "  load_wfm3 FILE                send the first 2048 samples of a waveform as text\n"
        "  run                           start playback\n"
        "  stop                          stop playback\n"
        "\n"
        "The log goes to standard output, errors to standard error.\n"
        "Exit status: 0 done, 1 could not be done, 2 usage error.\n");
}
