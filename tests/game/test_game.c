/* A tiny game for the install tests: a static x86-64 program that does what
 * the file "behaviour.txt" next to it says, one "key=value" per line:
 *   exit=N      exit code (default 0)
 *   run_ms=N    how long to run before exiting (default 0)
 *   fork=1      start a child that outlives the parent by run_ms
 *   touch=NAME  create the file NAME next to the program when started
 *   until=NAME  after run_ms, keep running until the file NAME appears next
 *               to the program, then remove it and exit: a test ends the
 *               game when it has seen what it wanted, whatever the time
 * It prints "test-game" and its version (the "version" line, if any). */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static char folder[PATH_MAX];

static void sleep_ms(long ms) {
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

static int join(char* out, size_t size, const char* name) {
    int n = snprintf(out, size, "%s/%s", folder, name);
    return n > 0 && (size_t)n < size;
}

int main(void) {
    ssize_t n = readlink("/proc/self/exe", folder, sizeof folder - 1);
    if (n <= 0) return 70;
    folder[n] = '\0';
    char* slash = strrchr(folder, '/');
    if (slash == NULL) return 70;
    *slash = '\0';

    long exit_code = 0, run_ms = 0;
    int fork_child = 0;
    char version[64] = "?";
    char touch[NAME_MAX + 1] = "";
    char until[NAME_MAX + 1] = "";

    char path[PATH_MAX];
    if (join(path, sizeof path, "behaviour.txt")) {
        FILE* file = fopen(path, "r");
        char line[512];
        while (file != NULL && fgets(line, sizeof line, file) != NULL) {
            line[strcspn(line, "\r\n")] = '\0';
            char* eq = strchr(line, '=');
            if (eq == NULL) continue;
            *eq = '\0';
            const char* value = eq + 1;
            if (strcmp(line, "exit") == 0) exit_code = strtol(value, NULL, 10);
            else if (strcmp(line, "run_ms") == 0) run_ms = strtol(value, NULL, 10);
            else if (strcmp(line, "fork") == 0) fork_child = strcmp(value, "1") == 0;
            else if (strcmp(line, "version") == 0) snprintf(version, sizeof version, "%s", value);
            else if (strcmp(line, "touch") == 0 && strchr(value, '/') == NULL) snprintf(touch, sizeof touch, "%s", value);
            else if (strcmp(line, "until") == 0 && strchr(value, '/') == NULL) snprintf(until, sizeof until, "%s", value);
        }
        if (file != NULL) fclose(file);
    }

    printf("test-game %s\n", version);
    fflush(stdout);
    if (touch[0] != '\0' && join(path, sizeof path, touch)) {
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) close(fd);
    }
    if (fork_child) {
        pid_t child = fork();
        if (child == 0) {
            sleep_ms(2 * run_ms);
            _exit(0);
        }
    }
    if (run_ms > 0) sleep_ms(run_ms);
    if (until[0] != '\0' && join(path, sizeof path, until)) {
        while (access(path, F_OK) != 0) sleep_ms(20);
        unlink(path);
    }
    return (int)(exit_code & 0xff);
}
