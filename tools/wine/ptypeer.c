/* The far end of a serial line for tests of the Windows build under wine: a
 * pseudo-terminal whose slave is published as a link (wine's registry maps
 * a COM port to that link), and on the master side an echo of every byte.
 * Control sequences from the Windows side, found anywhere in the stream:
 *   ESC "!SPEED"   answers "SPEED <rate>\n" with the rate the line was set
 *                  to (tcgetattr on the master shows the other side's
 *                  settings), instead of echoing the sequence;
 *   ESC "!HANGUP"  closes the master and ends: the line is gone for the
 *                  Windows side (a pulled USB adapter).
 * Keeps its own slave fd open, so the Windows side closing the port is no
 * hang-up here. Ends on SIGTERM, removing the link.
 * build: gcc -O2 -o ptypeer ptypeer.c
 * usage: ptypeer LINK */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static const char *g_link;
static void on_term(int sig) {
    (void)sig;
    unlink(g_link);
    _exit(0);
}

static unsigned rate_of(speed_t s) {
    switch (s) {
    case B1200: return 1200; case B2400: return 2400; case B4800: return 4800;
    case B9600: return 9600; case B19200: return 19200; case B38400: return 38400;
    case B57600: return 57600; case B115200: return 115200; case B230400: return 230400;
    default: return 0;
    }
}

static void write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= (size_t)w;
    }
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ptypeer LINK\n");
        return 2;
    }
    g_link = argv[1];
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) || unlockpt(master)) return perror("pty"), 1;
    const char *slave_name = ptsname(master);
    int slave = open(slave_name, O_RDWR | O_NOCTTY);
    if (slave < 0) return perror("slave"), 1;
    struct termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    unlink(g_link);
    if (symlink(slave_name, g_link) != 0) return perror("link"), 1;
    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);
    printf("ready %s\n", slave_name);
    fflush(stdout);

    static const char kSpeed[] = "\x1b!SPEED";
    static const char kHangup[] = "\x1b!HANGUP";
    char held[16];
    size_t nheld = 0; /* a prefix of a control sequence, not echoed yet */
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) { usleep(10000); continue; } /* no opener now */
        if (n <= 0) break;
        char out[sizeof buf + sizeof held];
        size_t nout = 0;
        for (ssize_t i = 0; i < n; ++i) {
            held[nheld++] = buf[i];
            int prefix_speed = nheld <= sizeof kSpeed - 1 && memcmp(held, kSpeed, nheld) == 0;
            int prefix_hangup = nheld <= sizeof kHangup - 1 && memcmp(held, kHangup, nheld) == 0;
            if (prefix_speed && nheld == sizeof kSpeed - 1) {
                write_all(master, out, nout);
                nout = 0;
                nheld = 0;
                struct termios now;
                tcgetattr(master, &now);
                char answer[32];
                int len = snprintf(answer, sizeof answer, "SPEED %u\n", rate_of(cfgetospeed(&now)));
                write_all(master, answer, (size_t)len);
                continue;
            }
            if (prefix_hangup && nheld == sizeof kHangup - 1) {
                write_all(master, out, nout);
                close(master);
                unlink(g_link);
                sleep(30); /* the slave stays open here; the master is gone */
                return 0;
            }
            if (prefix_speed || prefix_hangup) continue;
            memcpy(out + nout, held, nheld);
            nout += nheld;
            nheld = 0;
        }
        write_all(master, out, nout);
    }
    unlink(g_link);
    return 0;
}
