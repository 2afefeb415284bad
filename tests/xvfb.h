// xvfb.h - a virtual X server of the test's own, for the tests that read
// back a real window (the editor's, the print preview's), and the window's
// picture as the xwin helper grabs it.
#pragma once

#include "tests/files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// A virtual X server with one screen of the size given (WxHxDEPTH), on a
// display number it picks itself among the free ones, so that tests run
// side by side never meet; its output goes to log; more holds further
// arguments of the server's.  True with its process in *pid and ":N" in
// *disp; false with the reason in *why.
inline bool startxvfb(const char *screen, const std::string &log, pid_t *pid, std::string *disp,
	std::string *why, const std::vector<std::string> &more = {})
{
	int p[2];
	if (pipe(p) != 0) {
		*why = "no pipe";
		return false;
	}
	*pid = fork();
	if (*pid < 0) {
		*why = "no fork";
		close(p[0]);
		close(p[1]);
		return false;
	}
	if (*pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGTERM);	// gone with the test, even when it is killed
		close(p[0]);
		int in = open("/dev/null", O_RDONLY);
		int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
		dup2(in, 0);
		dup2(out, 1);
		dup2(out, 2);
		std::string fd = std::to_string(p[1]);
		std::vector<const char *> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen,
			"-nolisten", "tcp", "-noreset"};
		for (const std::string &m : more)
			argv.push_back(m.c_str());
		argv.push_back(nullptr);
		execvp("Xvfb", (char *const *)argv.data());
		_exit(127);
	}
	close(p[1]);
	std::string num;
	struct pollfd pf = {p[0], POLLIN, 0};
	while (num.find('\n') == std::string::npos && poll(&pf, 1, 60000) == 1) {
		char buf[16];
		ssize_t n = read(p[0], buf, sizeof buf);
		if (n <= 0)
			break;
		num.append(buf, n);
	}
	close(p[0]);
	if (num.size() <= 1 || num.back() != '\n') {
		std::string said;
		readfile(log, &said);
		*why = "Xvfb gave no display number: " + said;
		return false;
	}
	*disp = ":" + num.substr(0, num.size() - 1);
	return true;
}

// Ends the server (asked first, then killed), if there is one.
inline void stopxvfb(pid_t *pid)
{
	if (*pid <= 0)
		return;
	kill(*pid, SIGTERM);
	int st;
	for (int i = 0; i < 500 && waitpid(*pid, &st, WNOHANG) == 0; i++)
		usleep(10000);
	if (kill(*pid, SIGKILL) == 0)
		waitpid(*pid, &st, 0);
	*pid = -1;
}

// What a window shows: 8-bit red, green, blue a pixel.
struct capture {
	int w = 0, h = 0;
	std::vector<unsigned char> rgb;
	const unsigned char *at(int x, int y) const { return &rgb[3 * ((size_t)y * w + x)]; }
};

// A grabbed window (a binary PPM); false when it cannot be read.
inline bool loadppm(const std::string &name, capture *c)
{
	std::string data;
	if (!readfile(name, &data))
		return false;
	int w, h, max, n = 0;
	if (sscanf(data.c_str(), "P6 %d %d %d%n", &w, &h, &max, &n) != 3 || max != 255 || w < 1 || h < 1)
		return false;
	n++;	// the one white-space byte after the header
	if (data.size() != (size_t)n + 3 * (size_t)w * h)
		return false;
	c->w = w;
	c->h = h;
	c->rgb.assign(data.begin() + n, data.end());
	return true;
}
