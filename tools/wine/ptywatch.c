/* A silent far end of a serial line for the wine tests of "Find the VELKOR":
 * a pseudo-terminal whose slave is published as a link (wine's registry maps
 * a COM port to that link), set raw at 9600 bit/s from the start (a state
 * the Windows side's own settings can express, so giving it back is exact
 * under wine too), keeping its own slave open so the Windows side's close
 * is no hang-up. It reads what the Windows side writes and, on SIGTERM,
 * prints "bytes N" (how many it got), "line same" or "line changed: ..."
 * (the speed, frame and flow control: what a Windows program's settings say)
 * and "settings same" or "settings changed: ..." (every flag of the line,
 * some of which wine sets by itself when a program sets a port up), removes
 * the link and ends.
 * build: gcc -O2 -o ptywatch ptywatch.c
 * usage: ptywatch LINK */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static volatile sig_atomic_t g_stop;
static void on_term(int sig) {
    (void)sig;
    g_stop = 1;
}

static void describe(const char *what, const struct termios *t) {
    printf("%s iflag %o oflag %o cflag %o lflag %o speed %u VMIN %u VTIME %u\n", what,
           (unsigned)t->c_iflag, (unsigned)t->c_oflag, (unsigned)t->c_cflag, (unsigned)t->c_lflag,
           (unsigned)cfgetospeed(t), (unsigned)t->c_cc[VMIN], (unsigned)t->c_cc[VTIME]);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ptywatch LINK\n");
        return 2;
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) || unlockpt(master)) return perror("pty"), 1;
    const char *slave_name = ptsname(master);
    int slave = open(slave_name, O_RDWR | O_NOCTTY);
    if (slave < 0) return perror("slave"), 1;
    struct termios start;
    tcgetattr(slave, &start);
    cfmakeraw(&start);
    cfsetspeed(&start, B9600);
    tcsetattr(slave, TCSANOW, &start);
    tcgetattr(master, &start);
    unlink(argv[1]);
    if (symlink(slave_name, argv[1]) != 0) return perror("link"), 1;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_term;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    printf("ready %s\n", slave_name);
    fflush(stdout);
    unsigned long bytes = 0;
    char buf[4096];
    while (!g_stop) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) bytes += (unsigned long)n;
        if (n < 0 && errno == EIO) usleep(10000); /* no opener now */
    }
    struct termios now;
    tcgetattr(master, &now);
    printf("bytes %lu\n", bytes);
    const tcflag_t frame = CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS;
    const tcflag_t flow = IXON | IXOFF;
    if ((now.c_cflag & frame) == (start.c_cflag & frame) &&
        (now.c_iflag & flow) == (start.c_iflag & flow) && cfgetospeed(&now) == cfgetospeed(&start) &&
        cfgetispeed(&now) == cfgetispeed(&start))
        printf("line same\n");
    else
        printf("line changed\n");
    if (now.c_iflag == start.c_iflag && now.c_oflag == start.c_oflag &&
        now.c_cflag == start.c_cflag && now.c_lflag == start.c_lflag &&
        memcmp(now.c_cc, start.c_cc, sizeof now.c_cc) == 0 &&
        cfgetospeed(&now) == cfgetospeed(&start) && cfgetispeed(&now) == cfgetispeed(&start)) {
        printf("settings same\n");
    } else {
        printf("settings changed:\n");
        describe("  start", &start);
        describe("  now  ", &now);
    }
    fflush(stdout);
    unlink(argv[1]);
    return 0;
}
