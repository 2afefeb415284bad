// service.h - the print service's parts that the printing tests start for
// themselves: a cupsd in a folder of its own on a loopback port, a
// driverless printer (ippeveprinter, which takes PDF and PWG raster only
// and keeps what it is sent), and the D-Bus system bus and avahi-daemon
// that the printer needs for DNS-SD, started only when none runs.  Each
// part is ended by its destructor, and killed by the kernel should the
// test die first; why says what kept a part from starting.
#pragma once

#include "tests/files.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// A log's bytes; nothing when there is none yet.
inline std::string logof(const std::string &path)
{
	std::string s;
	return readfile(path, &s) ? s : "";
}

inline void pause(int ms)
{
	std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A socket listening on a free loopback port; -1 when there is none.
inline int listener(int *port)
{
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof a;
	if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) < 0 || listen(fd, 4) < 0 ||
		getsockname(fd, (struct sockaddr *)&a, &len) < 0) {
		if (fd >= 0)
			close(fd);
		return -1;
	}
	*port = ntohs(a.sin_port);
	return fd;
}

// A free loopback port for a server to take; 0 when there is none.
inline int freeport()
{
	int port = 0, fd = listener(&port);
	if (fd < 0)
		return 0;
	close(fd);
	return port;
}

inline bool takes(int port)
{
	int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	a.sin_port = htons(port);
	bool up = connect(s, (struct sockaddr *)&a, sizeof a) == 0;
	close(s);
	return up;
}

inline bool takesunix(const char *path)
{
	int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_un a = {};
	a.sun_family = AF_UNIX;
	snprintf(a.sun_path, sizeof a.sun_path, "%s", path);
	bool up = connect(s, (struct sockaddr *)&a, sizeof a) == 0;
	close(s);
	return up;
}

// A program of the test's, its output in log; ended with SIGTERM (then
// SIGKILL) by stop or the destructor.
struct daemonproc {
	pid_t pid = -1;
	daemonproc() = default;
	daemonproc(const daemonproc &) = delete;
	daemonproc &operator=(const daemonproc &) = delete;
	bool start(const std::vector<std::string> &argv, const std::string &log)
	{
		pid_t parent = getpid();
		cstrings a(argv);
		pid = fork();
		if (pid == 0) {
			prctl(PR_SET_PDEATHSIG, SIGKILL);
			if (getppid() != parent)
				_exit(1);
			int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			dup2(out, 1);
			dup2(out, 2);
			int in = open("/dev/null", O_RDONLY);
			dup2(in, 0);
			execvp(a.get()[0], a.get());
			_exit(127);
		}
		return pid > 0;
	}
	bool running()
	{
		int st;
		if (pid > 0 && waitpid(pid, &st, WNOHANG) == pid)
			pid = -1;
		return pid > 0;
	}
	void stop()
	{
		if (pid <= 0)
			return;
		kill(pid, SIGTERM);
		int st, i = 0;
		while (waitpid(pid, &st, WNOHANG) != pid && i++ < 100)
			pause(50);
		if (i > 100) {
			kill(pid, SIGKILL);
			waitpid(pid, &st, 0);
		}
		pid = -1;
	}
	~daemonproc() { stop(); }
};

// The system bus and avahi-daemon, for the driverless printer's DNS-SD.
// They are the machine's, not the test's: a suite run beside this one (a
// second checkout's make test, say) would end the bus and avahi-daemon
// that this one's printer still needs, or find them half gone.  So a lock
// in /tmp is held from before they are looked for until after they are
// ended, and the suites take their turns.
struct dnssd {
	std::string why;
	int lock = -1;
	daemonproc bus, avahi;
	tmpdir logs;

	dnssd()
	{
		lock = open("/tmp/wenju-dnssd.lock", O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
		if (lock < 0 || flock(lock, LOCK_EX) != 0) {
			why = std::string("cannot take /tmp/wenju-dnssd.lock: ") + strerror(errno);
			return;
		}
		const char *sock = "/run/dbus/system_bus_socket";
		if (!takesunix(sock)) {
			if (!have("dbus-daemon")) {
				why = "no D-Bus (package dbus)";
				return;
			}
			mkdir("/run/dbus", 0755);
			bus.start({"dbus-daemon", "--system", "--nofork", "--nopidfile"}, logs.at("dbus.log"));
			for (int i = 0; i < 100 && !takesunix(sock) && bus.running(); i++)
				pause(50);
			if (!takesunix(sock)) {
				why = "cannot start a D-Bus system bus: " + logof(logs.at("dbus.log"));
				return;
			}
		}
		if (system("avahi-daemon --check 2>/dev/null") != 0) {
			if (!have("avahi-daemon")) {
				why = "no avahi-daemon (package avahi-daemon)";
				return;
			}
			avahi.start({"avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits"}, logs.at("avahi.log"));
			for (int i = 0; i < 100 && avahi.running(); i++) {
				if (logof(logs.at("avahi.log")).find("Server startup complete") != std::string::npos)
					return;
				pause(50);
			}
			why = "cannot start avahi-daemon: " + logof(logs.at("avahi.log"));
		}
	}
	~dnssd()
	{
		avahi.stop();
		if (bus.pid > 0) {
			bus.stop();
			unlink("/run/dbus/system_bus_socket");	// the bus leaves its socket behind
		}
		if (lock >= 0)
			close(lock);	// the next suite's turn
	}
	bool up() const { return why.empty(); }
};

// A driverless printer on a loopback port of its own: it takes PDF and PWG
// raster only and keeps each document it is sent in its folder.
struct ippeve {
	std::string why;
	int port = 0;
	tmpdir dir;
	daemonproc proc;

	ippeve()
	{
		if (!have("ippeveprinter")) {
			why = "no ippeveprinter (package cups-ipp-utils)";
			return;
		}
		port = freeport();
		mkdir(dir.at("jobs").c_str(), 0777);
		chmod(dir.path, 0755);
		proc.start({"ippeveprinter", "-k", "-d", dir.at("jobs"), "-p", std::to_string(port), "-f",
			"application/pdf,image/pwg-raster", "wenjutest" + std::to_string(port)}, dir.at("log"));
		for (int i = 0; i < 200 && proc.running(); i++) {
			if (takes(port))
				return;
			pause(50);
		}
		why = "ippeveprinter did not start: " + logof(dir.at("log"));
	}
	std::string uri() const { return "ipp://localhost:" + std::to_string(port) + "/ipp/print"; }

	// The documents it has kept, once n have come whole, secs at most.
	std::vector<std::string> await(size_t n, int secs = 120)
	{
		std::vector<std::string> docs;
		for (int i = 0; i < secs * 10; i++) {
			docs.clear();
			DIR *d = opendir(dir.at("jobs").c_str());
			std::vector<std::string> names;
			for (struct dirent *e; d && (e = readdir(d));)
				if (e->d_name[0] != '.')
					names.push_back(e->d_name);
			if (d)
				closedir(d);
			std::sort(names.begin(), names.end());
			for (const std::string &name : names) {
				std::string s = slurp(dir.at("jobs/" + name));
				size_t end = s.rfind("%%EOF");
				if (end != std::string::npos && end + 8 >= s.size())
					docs.push_back(s);
			}
			if (docs.size() >= n)
				break;
			pause(100);
		}
		return docs;
	}
};

// A cupsd in a folder of its own, listening on a loopback port; printers
// is its printers.conf.  lpadmin and the other commands of the service are
// run against it with cmd.
struct cupsd {
	std::string dir, why, server;
	daemonproc proc;

	explicit cupsd(const std::string &printers = "")
	{
		if (!have("cupsd") || !have("lpadmin")) {
			why = "cupsd or lpadmin is not installed (packages cups and cups-client)";
			return;
		}
		char tmpl[] = "/tmp/wenjucupsXXXXXX";
		if (!mkdtemp(tmpl)) {
			why = std::string("mkdtemp: ") + strerror(errno);
			return;
		}
		dir = tmpl;
		// The backends and filters run as the print service's own user,
		// who must be let through to the spool.
		chmod(dir.c_str(), 0755);
		for (const char *d : {"/root", "/spool", "/spool/tmp", "/cache", "/state", "/log"})
			mkdir((dir + d).c_str(), 0755);
		int port = freeport();
		if (!port) {
			why = "no free port on the loopback";
			return;
		}
		server = "127.0.0.1:" + std::to_string(port);
		putfile(dir + "/root/cupsd.conf",
			"Listen " + server + "\n"
			"LogLevel info\n"
			"Browsing No\n"
			"<Policy default>\n<Limit All>\nOrder allow,deny\nAllow all\n</Limit>\n</Policy>\n");
		putfile(dir + "/root/cups-files.conf",
			"ServerRoot " + dir + "/root\n"
			"RequestRoot " + dir + "/spool\n"
			"TempDir " + dir + "/spool/tmp\n"
			"CacheDir " + dir + "/cache\n"
			"StateDir " + dir + "/state\n"
			"ErrorLog " + dir + "/log/error_log\n"
			"AccessLog " + dir + "/log/access_log\n"
			"PageLog " + dir + "/log/page_log\n"
			"Printcap " + dir + "/state/printcap\n");
		putfile(dir + "/root/printers.conf", printers);
		proc.start({"cupsd", "-f", "-c", dir + "/root/cupsd.conf", "-s", dir + "/root/cups-files.conf"},
			dir + "/cupsd.out");
		// Up when it takes connections, a minute at most: a loaded
		// machine may take that long.
		for (int i = 0; i < 1200; i++) {
			if (!proc.running()) {
				why = "cupsd ended at once: " + logof(dir + "/cupsd.out") + logof(dir + "/log/error_log");
				return;
			}
			if (takes(port))
				return;
			pause(50);
		}
		why = "cupsd did not take connections: " + logof(dir + "/log/error_log");
	}

	~cupsd()
	{
		proc.stop();
		if (!dir.empty() && !getenv("KEEP_EDRUN") && system(("rm -rf '" + dir + "'").c_str()) != 0)
			fprintf(stderr, "cannot remove %s\n", dir.c_str());
	}

	bool up() const { return why.empty(); }
	std::string log() { return logof(dir + "/log/error_log"); }

	// A command of the print service against this one: its exit status,
	// its output in *out.
	int cmd(const std::string &line, std::string *out = nullptr)
	{
		int st;
		std::string s = outof("export CUPS_SERVER=" + server + "; { " + line + "; } 2>&1", &st);
		if (out)
			*out = s;
		return st;
	}
};
