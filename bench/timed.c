/* timed - runs a command and says what it cost:
 *
 *	timed [-o OUT] [-i IN] COMMAND [ARG...]
 *
 * Starts COMMAND (its standard input from IN, its standard output to OUT,
 * both /dev/null unless given; OUT is created or emptied), waits for it
 * and prints one line on standard output:
 *
 *	WALL CPU USER SYS MAXRSS
 *
 * wall time, CPU time (user + system) and its two parts in seconds, to the
 * microsecond, and peak memory in KiB, all of COMMAND and what it waited
 * for.  The clock runs from just before the fork to just after the wait,
 * so that what a shell would add (its own start, a pipe) is not counted.
 * Exit status: that of COMMAND, 127 when it could not be started. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t)
{
	return t.tv_sec + t.tv_usec / 1e6;
}

int main(int argc, char **argv)
{
	const char *in = "/dev/null", *out = "/dev/null";
	int i = 1;
	for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
		if (strcmp(argv[i], "-o") == 0)
			out = argv[i + 1];
		else if (strcmp(argv[i], "-i") == 0)
			in = argv[i + 1];
		else
			break;
	}
	if (i >= argc) {
		fprintf(stderr, "usage: timed [-o OUT] [-i IN] COMMAND [ARG...]\n");
		return 2;
	}
	int ifd = open(in, O_RDONLY | O_CLOEXEC);
	int ofd = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (ifd < 0 || ofd < 0) {
		perror(ifd < 0 ? in : out);
		return 127;
	}
	struct timespec a, b;
	clock_gettime(CLOCK_MONOTONIC, &a);
	pid_t pid = fork();
	if (pid < 0) {
		perror("fork");
		return 127;
	}
	if (pid == 0) {
		dup2(ifd, 0);
		dup2(ofd, 1);
		execvp(argv[i], argv + i);
		perror(argv[i]);
		_exit(127);
	}
	int status;
	struct rusage ru;
	if (wait4(pid, &status, 0, &ru) < 0) {
		perror("wait4");
		return 127;
	}
	clock_gettime(CLOCK_MONOTONIC, &b);
	double wall = (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
	double user = seconds(ru.ru_utime), sys = seconds(ru.ru_stime);
	printf("%.6f %.6f %.6f %.6f %ld\n", wall, user + sys, user, sys, ru.ru_maxrss);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
