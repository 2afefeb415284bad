// cups_test.cpp - printing through the system's print service: the editor
// pipes its jobs to lp, and a cupsd of the test's own (its own folders, its
// own port on the loopback) hands them to the printer through a raw queue.
//
// The printer is the test: a raw queue does not write a job into a file
// device (the scheduler starts no program for it and calls the job done), so
// the queue's device is the socket backend, as for a printer on the
// network, and the test listens on a port of its own and keeps what each
// connection brings.  The cupsd is stopped when the test ends, and is
// killed by the kernel should the test die first.
#include "tests/commands/run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// A log's bytes; nothing when there is none yet.
std::string logof(const std::string &path)
{
	std::string s;
	return readfile(path, &s) ? s : "";
}

// A socket listening on a free loopback port; -1 when there is none.
int listener(int *port)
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

// The printer on the network: each connection is one job.
struct netprinter {
	int fd = -1, port = 0;
	std::thread th;
	std::mutex mu;
	std::vector<std::string> jobs;

	netprinter()
	{
		fd = listener(&port);
		if (fd >= 0)
			th = std::thread([this] { serve(); });
	}
	~netprinter()
	{
		if (fd >= 0)
			shutdown(fd, SHUT_RDWR);	// ends the accept
		if (th.joinable())
			th.join();
		if (fd >= 0)
			close(fd);
	}
	void serve()
	{
		int c;
		while ((c = accept(fd, 0, 0)) >= 0) {
			std::string job;
			char buf[65536];
			ssize_t n;
			while ((n = read(c, buf, sizeof buf)) > 0)
				job.append(buf, n);
			close(c);
			std::lock_guard<std::mutex> g(mu);
			jobs.push_back(job);
		}
	}
	// The jobs once n have come, two minutes at most: the service hands
	// them on in its own time, which a loaded machine stretches.
	std::vector<std::string> await(size_t n)
	{
		for (int i = 0; i < 1200; i++) {
			{
				std::lock_guard<std::mutex> g(mu);
				if (jobs.size() >= n)
					return jobs;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		std::lock_guard<std::mutex> g(mu);
		return jobs;
	}
};

// A cupsd in a folder of its own with one raw queue, "wenju", whose
// device is the printer's port.  why says what kept it from starting.
struct cupsd {
	std::string dir, why, server;
	pid_t pid = -1;

	explicit cupsd(int printerport)
	{
		char tmpl[] = "/tmp/wenjucupsXXXXXX";
		if (!mkdtemp(tmpl)) {
			why = std::string("mkdtemp: ") + strerror(errno);
			return;
		}
		dir = tmpl;
		// The backends run as the print service's own user, who must be
		// let through to the spool.
		chmod(dir.c_str(), 0755);
		for (const char *d : {"/root", "/spool", "/spool/tmp", "/cache", "/state", "/log"})
			mkdir((dir + d).c_str(), 0755);
		int port;
		int held = listener(&port);	// a free port; cupsd takes it over
		if (held < 0) {
			why = "no free port on the loopback";
			return;
		}
		close(held);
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
		putfile(dir + "/root/printers.conf",
			"<Printer wenju>\nState Idle\nAccepting Yes\n"
			"DeviceURI socket://127.0.0.1:" + std::to_string(printerport) + "\n</Printer>\n");
		pid_t parent = getpid();
		pid = fork();
		if (pid == 0) {
			prctl(PR_SET_PDEATHSIG, SIGKILL);
			if (getppid() != parent)
				_exit(1);
			int out = open((dir + "/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			dup2(out, 1);
			dup2(out, 2);
			execlp("cupsd", "cupsd", "-f", "-c", (dir + "/root/cupsd.conf").c_str(),
				"-s", (dir + "/root/cups-files.conf").c_str(), (char *)0);
			_exit(127);
		}
		if (pid < 0) {
			why = std::string("fork: ") + strerror(errno);
			return;
		}
		// Up when it takes connections, a minute at most.
		for (int i = 0; i < 1200; i++) {
			int st;
			if (waitpid(pid, &st, WNOHANG) == pid) {
				pid = -1;
				why = "cupsd ended at once: " + logof(dir + "/cupsd.out") + logof(dir + "/log/error_log");
				return;
			}
			int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			struct sockaddr_in a = {};
			a.sin_family = AF_INET;
			a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			a.sin_port = htons(port);
			bool up = connect(s, (struct sockaddr *)&a, sizeof a) == 0;
			close(s);
			if (up)
				return;
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		why = "cupsd did not take connections: " + logof(dir + "/log/error_log");
	}

	~cupsd()
	{
		if (pid > 0) {
			kill(pid, SIGTERM);
			int st;
			int i = 0;
			while (waitpid(pid, &st, WNOHANG) != pid && i++ < 100)
				std::this_thread::sleep_for(std::chrono::milliseconds(50));
			if (i > 100) {
				kill(pid, SIGKILL);
				waitpid(pid, &st, 0);
			}
		}
		if (!dir.empty() && !getenv("KEEP_EDRUN") && system(("rm -rf '" + dir + "'").c_str()) != 0)
			ADD_FAILURE() << "cannot remove " << dir;
	}

	bool up() const { return why.empty(); }
	std::string log() { return logof(dir + "/log/error_log"); }
};

// A document of several screenfuls: each job is larger than a pipe holds.
std::string document()
{
	std::string s;
	for (int i = 0; i < 60; i++)
		s += "line " + std::to_string(i) + " \xb0\xa1\xb0\xa2 of the print service\n";
	return s;
}

const std::string HP = menu(M_HPJET) + key(13);
const std::string EPSON = menu(M_EPSON) + key(13);

TEST(Cups, JobsReachThePrinterByteForByte)
{
	if (!have("cupsd") || !have("lp"))
		GTEST_SKIP() << "cupsd or lp is not installed (packages cups and cups-client)";
	struct stat st;
	if (stat("/usr/lib/cups/backend/socket", &st) != 0)
		GTEST_SKIP() << "the print service's socket backend is not enabled (dpkg-reconfigure cups)";
	netprinter printer;
	ASSERT_GE(printer.fd, 0) << "no port for the printer";
	cupsd cups(printer.port);
	if (!cups.up())
		GTEST_SKIP() << "cannot start a cupsd here: " << cups.why;

	// The jobs as the editor writes them to a file.
	Editor ed;
	ed.doc(document());
	std::string hp = ed.run(HP + menu(M_QUIT)).printer;
	unlink(ed.prnpath.c_str());
	std::string epson = ed.run(EPSON + menu(M_QUIT)).printer;
	ASSERT_GT(hp.size(), 65536u);
	ASSERT_GT(epson.size(), 65536u);

	edrun r = ed.run(HP + EPSON + menu(M_QUIT),
		{"WENJU_PRINTER=|lp -d wenju -o raw", "CUPS_SERVER=" + cups.server});
	EXPECT_EQ(r.status, 0) << r.err;
	std::vector<std::string> jobs = printer.await(2);
	ASSERT_EQ(jobs.size(), 2u) << "the printer got " << jobs.size() << " jobs\n" << cups.log();
	EXPECT_TRUE(jobs[0] == hp) << "the HP job came as " << jobs[0].size() << " bytes, not " << hp.size();
	EXPECT_TRUE(jobs[1] == epson) << "the Epson job came as " << jobs[1].size() << " bytes, not " << epson.size();

	// A queue the service does not have: lp's own words.
	r = ed.run(HP + shot("sign.png") + menu(M_QUIT),
		{"WENJU_PRINTER=|lp -d nosuch -o raw", "CUPS_SERVER=" + cups.server});
	EXPECT_EQ(r.status, 0) << r.err;
	ASSERT_EQ(r.shots.size(), 1u);
	std::string sign = "printer not reached: |lp -d nosuch -o raw: lp: Error - The printer or class does not exist.";
	sign.resize(80);	// as much as the screen shows
	EXPECT_TRUE(statusis(r.shots[0], sign.c_str())) << "the status line does not say \"" << sign << "\"\n" << r.err;
}

}	// namespace
