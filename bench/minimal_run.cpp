// The least a program can do for "run": open the port, set 115200 8N1 raw, write "run\n",
// wait the same 50 ms as the exerciser, close. The baseline of bench_startup; plain POSIX.
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: minimal_run PORT\n", stderr);
        return 2;
    }
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &t);
    const char text[] = "run\n";
    const bool sent = ::write(fd, text, sizeof text - 1) == sizeof text - 1;
    ::usleep(50 * 1000);
    ::close(fd);
    return sent ? 0 : 1;
}
