// cups_test.cpp - printing through the system's print service, a cupsd of
// the test's own (its own folders, its own port on the loopback):
//
// - as PDF through libcups (WENJU_PRINTER=cups:NAME, or the default
//   destination), to a driverless printer that takes PDF and PWG raster
//   only (ippeveprinter, a fresh one for each test), behind a queue made
//   with lpadmin -m everywhere;
// - as the printer's own bytes piped to lp, through a raw queue.  A raw
//   queue does not write a job into a file device (the scheduler starts no
//   program for it and calls the job done), so the queue's device is the
//   socket backend, as for a printer on the network, and the test listens
//   on a port of its own and keeps what each connection brings.
//
// Every part is stopped when the test ends; a part that cannot start here
// skips the test with the reason.
#include "tests/commands/run.h"
#include "tests/lpt/fakeipp.h"
#include "tests/lpt/service.h"

#include <memory>
#include <mutex>

namespace {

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

// A document of several screenfuls: each job is larger than a pipe holds.
std::string document()
{
	std::string s;
	for (int i = 0; i < 60; i++)
		s += "line " + std::to_string(i) + " \xb0\xa1\xb0\xa2 of the print service\n";
	return s;
}

const std::string DOC_SHORT = "a short text\n";
const std::string HP = menu(M_HPJET) + key(13);
const std::string EPSON = menu(M_EPSON) + key(13);

TEST(Cups, JobsReachThePrinterByteForByte)
{
	if (!have("lp"))
		GTEST_SKIP() << "lp is not installed (package cups-client)";
	struct stat st;
	if (stat("/usr/lib/cups/backend/socket", &st) != 0)
		GTEST_SKIP() << "the print service's socket backend is not enabled (dpkg-reconfigure cups)";
	netprinter printer;
	ASSERT_GE(printer.fd, 0) << "no port for the printer";
	cupsd cups("<Printer wenju>\nState Idle\nAccepting Yes\n"
		"DeviceURI socket://127.0.0.1:" + std::to_string(printer.port) + "\n</Printer>\n");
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
	std::string said = "printer not reached: |lp -d nosuch -o raw: lp: Error - The printer or class does not exist.";
	EXPECT_NE(r.err.find(said + "\n"), std::string::npos) << r.err;
	// As much as the screen shows, the reason whole.
	std::string sign = "printer not reached: ...-o raw: lp: Error - The printer or class does not exist.";
	EXPECT_TRUE(statusis(r.shots[0], sign.c_str())) << "the status line does not say \"" << sign << "\"\n" << r.err;
}

// ---- PDF through libcups to a driverless printer

// The pages of a PDF as pdftoppm renders them, one PGM each; empty when it
// cannot.
std::vector<std::string> rendered(const std::string &pdf, const std::string &prefix)
{
	std::vector<std::string> pages;
	if (system(("pdftoppm -r 72 -gray '" + pdf + "' '" + prefix + "' 2>/dev/null").c_str()) != 0)
		return pages;
	for (int i = 1; i < 1000; i++) {
		std::string page;
		char num[16];
		bool found = false;
		for (int w = 1; w <= 4 && !found; w++) {
			snprintf(num, sizeof num, "-%0*d.pgm", w, i);
			found = readfile(prefix + num, &page);
		}
		if (!found)
			break;
		pages.push_back(page);
	}
	return pages;
}

// What prnview --pdf makes of the job's stream on the paper, rendered.
std::vector<std::string> preview(const std::string &dir, const std::string &stream, const std::string &paper = "letter")
{
	putfile(dir + "/job.prn", stream);
	std::string cmd = std::string(PRNVIEW_BIN) + " --paper " + paper + " --pdf '" + dir + "/preview.pdf' '" + dir +
		"/job.prn'";
	if (system(cmd.c_str()) != 0)
		return {};
	return rendered(dir + "/preview.pdf", dir + "/preview");
}

// The pages of the PDF, rendered, are the ones wanted, page for page.
void samepages(const std::string &pdf, const std::vector<std::string> &want)
{
	std::vector<std::string> got = rendered(pdf, pdf.substr(0, pdf.rfind('.')));
	ASSERT_EQ(got.size(), want.size());
	for (size_t i = 0; i < got.size(); i++)
		EXPECT_TRUE(got[i] == want[i]) << "page " << i + 1 << " differs";
}

// Whether the status line begins with the text.
bool statusstarts(const pngshot &s, const std::string &text)
{
	return statusis(s, text.c_str());
}

// A cupsd of the test's own with the queue "office" on a fresh driverless
// printer; the D-Bus system bus and avahi-daemon are started for the suite
// when none runs.
class Driverless : public ::testing::Test {
protected:
	static dnssd *dns;
	std::unique_ptr<ippeve> printer;
	std::unique_ptr<cupsd> cups;

	static void SetUpTestSuite() { dns = new dnssd; }
	static void TearDownTestSuite()
	{
		delete dns;
		dns = nullptr;
	}
	void SetUp() override
	{
		if (!have("pdftoppm"))
			GTEST_SKIP() << "no pdftoppm (package poppler-utils)";
		if (!dns->up())
			GTEST_SKIP() << "no DNS-SD for the driverless printer: " << dns->why;
		printer = std::make_unique<ippeve>();
		if (!printer->why.empty())
			GTEST_SKIP() << printer->why;
		cups = std::make_unique<cupsd>();
		if (!cups->up())
			GTEST_SKIP() << "cannot start a cupsd here: " << cups->why;
		std::string out;
		if (cups->cmd("lpadmin -p office -E -v " + printer->uri() + " -m everywhere", &out) != 0)
			GTEST_SKIP() << "cannot make a queue on the driverless printer: " << out;
	}
	std::vector<std::string> env(const std::string &sink)
	{
		return {"WENJU_PRINTER=" + sink, "CUPS_SERVER=" + cups->server, "WENJU_PRINTER_TIMEOUT=20"};
	}
};

dnssd *Driverless::dns;

// Each printer's job arrives as the PDF that the preview makes of its
// stream, page for page and dot for dot, and the status line says so.
TEST_F(Driverless, JobArrivesAsThePreviewsPdf)
{
	size_t sent = 0;
	for (bool hp : {true, false}) {
		SCOPED_TRACE(hp ? "HP" : "Epson");
		Editor ed;
		ed.doc(document());
		const std::string &job = hp ? HP : EPSON;
		std::string stream = ed.run(job + menu(M_QUIT)).printer;
		std::vector<std::string> want = preview(ed.dir, stream);
		ASSERT_GT(want.size(), 1u);

		edrun r = ed.run(job + shot("sign.png") + menu(M_QUIT), env("cups:office"));
		EXPECT_EQ(r.status, 0) << r.err;
		ASSERT_EQ(r.shots.size(), 1u);
		std::string sign = "sent " + std::to_string(want.size()) + " pages to office (job ";
		EXPECT_TRUE(statusstarts(r.shots[0], sign)) << "the status line does not say \"" << sign << "\"\n"
							  << r.err;
		std::vector<std::string> docs = printer->await(++sent);
		ASSERT_EQ(docs.size(), sent) << "the printer has " << docs.size() << " documents\n" << cups->log() << "the printer:\n" << logof(printer->dir.at("log"));
		putfile(ed.dir + "/arrived.pdf", docs.back());
		samepages(ed.dir + "/arrived.pdf", want);
	}
}

// The service's refusals are the printer's failures, said in its words;
// a stopped printer's queue takes the job, and a gone printer's, and the
// status line says why it waits.  Editing goes on after each.
TEST_F(Driverless, RefusedOrStopped)
{
	struct {
		const char *what, *setup, *sink, *sign;
	} cases[] = {
		{"no such destination", "", "cups:nosuch", "printer not reached: nosuch: The printer or class does not exist."},
		{"a queue that rejects jobs", "cupsreject -r 'closed for the test' office", "cups:office",
			"printer not reached: office: Destination \"office\" is not accepting jobs."},
		{"a stopped printer", "cupsaccept office && cupsdisable -r 'out of paper' office", "cups:office",
			"sent 1 page to office (job "},	// then the number and why it waits
		{"a printer that is gone", "cupsenable office", "cups:office", "sent 1 page to office (job 2); ..."},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		if (*c.setup) {
			ASSERT_EQ(cups->cmd(c.setup), 0);
		}
		// The stopped printer's job, let go to a printer that has gone:
		// the service tries to reach it, and says so of the printer.
		bool gone = std::string(c.what) == "a printer that is gone";
		if (gone) {
			printer->proc.stop();
			std::string out;
			for (int i = 0; i < 600 && out.find("The printer") == std::string::npos; i++) {
				pause(100);
				cups->cmd("lpstat -l -p office", &out);
			}
			ASSERT_NE(out.find("The printer"), std::string::npos) << out;
		}
		Editor ed;
		ed.doc("a short text\n");
		edrun r = ed.run(HP + shot("sign.png") + text("more ") + menu(M_SAVE), env(c.sink));
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.doc, "a short text\nmore ");
		ASSERT_EQ(r.shots.size(), 1u);
		EXPECT_TRUE(statusstarts(r.shots[0], c.sign)) << "the status line does not say \"" << c.sign << "\"\n"
							      << r.err;
		if (std::string(c.what) == "a stopped printer") {
			std::string out;
			cups->cmd("lpstat -o office", &out);
			size_t at = out.find("office-");
			ASSERT_NE(at, std::string::npos) << "no job waits: " << out;
			std::string sign = "sent 1 page to office (job " + std::to_string(atoi(out.c_str() + at + 7)) +
				"); the printer is stopped: out of paper";
			EXPECT_TRUE(statusis(r.shots[0], sign.c_str())) << "the status line does not say \"" << sign << "\"";
		}
		if (gone) {
			// The service's words for it are its backend's ("The printer
			// may not exist or is unavailable at this time."), longer than
			// the status line: whole on the standard error.
			EXPECT_NE(r.err.find("); the printer: The printer "), std::string::npos) << r.err;
		}
	}
}

// With no WENJU_PRINTER the job goes to the service's default destination,
// and no LPT1.PRN is written.
TEST_F(Driverless, DefaultDestination)
{
	ASSERT_EQ(cups->cmd("lpadmin -d office"), 0);
	Editor ed;
	ed.doc("to the default printer\n");
	edrun r = ed.run(HP + shot("sign.png") + menu(M_QUIT), env(""));
	EXPECT_EQ(r.status, 0) << r.err;
	ASSERT_EQ(r.shots.size(), 1u);
	EXPECT_TRUE(statusstarts(r.shots[0], "sent 1 page to office (job ")) << r.err;
	EXPECT_EQ(printer->await(1).size(), 1u) << cups->log() << "the printer:\n" << logof(printer->dir.at("log"));
	EXPECT_EQ(slurp(ed.dir + "/LPT1.PRN"), "<none>");
}

// The queue's default paper is the job's, whatever WENJU_PAPER says: the
// PDF arrives on A4 sheets, dot for dot the preview's on A4.
TEST_F(Driverless, TheQueuesPaper)
{
	ASSERT_EQ(cups->cmd("lpadmin -p office -o media-default=iso_a4_210x297mm"), 0);
	Editor ed;
	ed.doc(document());
	std::string stream = ed.run(HP + menu(M_QUIT)).printer;
	std::vector<std::string> want = preview(ed.dir, stream, "a4");
	ASSERT_GT(want.size(), 1u);
	std::vector<std::string> e = env("cups:office");
	e.push_back("WENJU_PAPER=letter");
	edrun r = ed.run(HP + menu(M_QUIT), e);
	EXPECT_EQ(r.status, 0) << r.err;
	std::vector<std::string> docs = printer->await(1);
	ASSERT_EQ(docs.size(), 1u) << cups->log();
	putfile(ed.dir + "/arrived.pdf", docs.back());
	ASSERT_EQ(0, system(("pdfinfo '" + ed.dir + "/arrived.pdf' >'" + ed.dir + "/info'").c_str()));
	EXPECT_NE(slurp(ed.dir + "/info").find("595.276 x 841.89 pts (A4)"), std::string::npos) << slurp(ed.dir + "/info");
	samepages(ed.dir + "/arrived.pdf", want);
}

// ---- a print service of the test's own making

// The editor's environment for the test's own service: no system bus
// either, so that libcups's look for printers on the network (through
// avahi-daemon, which the driverless tests start and end) reaches nothing
// of the machine's.
std::vector<std::string> fakeenv(const fakeipp &f, const std::string &sink, const char *timeout = "1")
{
	return {"WENJU_PRINTER=" + sink, "CUPS_SERVER=" + f.server(), std::string("WENJU_PRINTER_TIMEOUT=") + timeout,
		"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket"};
}

// A service that answers its first requests and then goes silent holds
// the editor no longer than the time-out at each step, whichever step it
// goes silent at, and is told as timed out; editing goes on.
TEST(CupsSilent, ServiceThatGoesSilent)
{
	struct {
		const char *what;
		int answers;		// requests answered,
		int at;			// or the operation it goes silent at
		const char *sink, *sign;
	} cases[] = {
		{"never answers", 0, -1, "cups:office", "printer not reached: office: timed out"},
		{"never answers the lookup of the default", 0, -1, "cups", "printer not reached: cups: timed out"},
		{"answers one request", 1, -1, "cups:office", "printer not reached: office: timed out"},
		{"answers one request, for the default", 1, -1, "cups", "printer not reached: office: timed out"},
		{"takes no job", 99, CREATEJOB, "cups:office", "printer not reached: office: timed out"},
		{"takes the document, never says so", 99, SENDDOC, "cups:office", "printer not reached: office: timed out"},
		{"holds the job, says nothing of it", 99, GETPRINTER, "cups", "sent 1 page to office (job 7)  "},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		fakeipp service;
		ASSERT_GE(service.fd, 0) << "no port on the loopback";
		service.answers = c.answers;
		service.silentat = c.at;
		Editor ed;
		ed.doc(DOC_SHORT);
		auto began = std::chrono::steady_clock::now();
		edrun r = ed.run(HP + shot("sign.png") + text("more ") + menu(M_SAVE), fakeenv(service, c.sink));
		double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.doc, "a short text\nmore ");
		EXPECT_LT(took, 15.0);
		ASSERT_EQ(r.shots.size(), 1u);
		EXPECT_TRUE(statusis(r.shots[0], c.sign)) << "the status line does not say \"" << c.sign << "\"\n" << r.err;
	}
}

// What the service says of the printer once it holds the job follows the
// count of pages sent; a document it refuses fails the job in its words.
TEST(CupsSilent, WhatTheServiceSays)
{
	struct {
		const char *what;
		int pstate, jstate;
		const char *message;
		std::vector<std::string> reasons;
		int docstatus;
		const char *sign;
	} cases[] = {
		{"done", 3, 9, "", {"none"}, 0, "sent 1 page to office (job 7)  "},
		{"stopped, its reason a keyword", 5, 3, "", {"media-empty-error"}, 0,
			"sent 1 page to office (job 7); the printer is stopped: media-empty  "},
		{"stopped, in its words", 5, 3, "Out of paper", {"media-empty-error", "paused"}, 0,
			"sent 1 page to office (job 7); the printer is stopped: Out of paper  "},
		{"off line", 4, 5, "", {"offline-report"}, 0, "sent 1 page to office (job 7); the printer is off line: offline  "},
		{"not reachable", 4, 5, "Gone", {"connecting-to-device"}, 0,
			"sent 1 page to office (job 7); the printer is not reachable: Gone  "},
		{"not done", 4, 5, "Warming up", {"none"}, 0, "sent 1 page to office (job 7); the printer: Warming up  "},
		{"the last document refused", 3, 9, "", {"none"}, 0x040A,
			"printer not reached: office: Unsupported document-format."},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		fakeipp service;
		ASSERT_GE(service.fd, 0) << "no port on the loopback";
		service.pstate = c.pstate;
		service.jstate = c.jstate;
		service.pmessage = c.message;
		service.preasons = c.reasons;
		service.docstatus = c.docstatus;
		service.docmessage = c.docstatus ? "Unsupported document-format." : "";
		Editor ed;
		ed.doc(DOC_SHORT);
		edrun r = ed.run(HP + shot("sign.png") + menu(M_QUIT), fakeenv(service, "cups:office", "10"));
		EXPECT_EQ(r.status, 0) << r.err;
		ASSERT_EQ(r.shots.size(), 1u);
		EXPECT_TRUE(statusis(r.shots[0], c.sign)) << "the status line does not say \"" << c.sign << "\"\n" << r.err;
	}
}

// A signal while the job waits for a silent service, in its lookup or for
// the answer to its document, ends the job and the editor at once, the
// changed text rescued.
TEST(CupsSilent, SignalWhileTheServiceIsSilent)
{
	struct {
		const char *what;
		int answers;	// requests answered before it is silent
		int sig;
	} cases[] = {
		{"in the lookup", 0, SIGTERM},
		{"for the document's answer", 2, SIGHUP},	// the lookup and the job answered
		{"for the printer's state", 3, SIGINT},	// the document taken as well
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		fakeipp service;
		ASSERT_GE(service.fd, 0) << "no port on the loopback";
		service.answers = c.answers;
		Editor ed;
		ed.doc(DOC_SHORT);
		pid_t pid = ed.start(text("changed ") + HP + menu(M_QUIT), fakeenv(service, "cups:office", "60"));
		// (A minute: a sanitizer build on a loaded machine starts slowly.)
		if (!service.awaitasked(c.answers + 1, 60)) {
			kill(pid, SIGKILL);
			ed.finish(pid);
			FAIL() << "the service was not asked; it was asked " << service.ops().size() << " times; the editor said: "
			       << ed.errors();
		}
		pause(300);	// the editor waits for the answer
		ed.endsbysignal(pid, c.sig);
	}
}

// ---- a PDF file as the printer

// Each job replaces the PDF whole with the preview's pages of its stream.
TEST(PdfFile, EachJobReplacesTheFile)
{
	if (!have("pdftoppm"))
		GTEST_SKIP() << "no pdftoppm (package poppler-utils)";
	for (bool hp : {true, false}) {
		SCOPED_TRACE(hp ? "HP" : "Epson");
		Editor ed;
		ed.doc(document());
		const std::string &job = hp ? HP : EPSON;
		std::string stream = ed.run(job + menu(M_QUIT)).printer;
		std::vector<std::string> want = preview(ed.dir, stream);
		ASSERT_GT(want.size(), 1u);
		putfile(ed.dir + "/Out.PDF", "an older file");
		edrun r = ed.run(job + shot("sign.png") + job + menu(M_QUIT), {"WENJU_PRINTER=Out.PDF"});
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_TRUE(statusis(r.shots[0], ("printed " + std::to_string(want.size()) + " pages to Out.PDF").c_str()));
		samepages(ed.dir + "/Out.PDF", want);
	}
}

// A PDF name that is no file to replace (a folder, a named pipe) fails the
// job at once and is left as it is; so is a file in a folder that is not
// there.
TEST(PdfFile, NoFileToReplace)
{
	Editor ed;
	ed.doc(DOC_SHORT);
	ASSERT_EQ(mkdir((ed.dir + "/folder.pdf").c_str(), 0755), 0);
	ASSERT_EQ(mkfifo((ed.dir + "/pipe.pdf").c_str(), 0644), 0);
	struct {
		const char *name, *reason;
	} cases[] = {
		{"folder.pdf", "not a regular file; left as it is"},
		{"pipe.pdf", "not a regular file; left as it is"},
		{"nofolder/out.pdf", "No such file or directory"},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		edrun r = ed.run(HP + shot("sign.png") + menu(M_QUIT), {std::string("WENJU_PRINTER=") + c.name});
		EXPECT_EQ(r.status, 0) << r.err;
		std::string sign = std::string("printer not reached: ") + c.name + ": " + c.reason;
		EXPECT_TRUE(statusis(r.shots[0], sign.c_str())) << "the status line does not say \"" << sign << "\"";
	}
	struct stat st;
	EXPECT_TRUE(stat((ed.dir + "/folder.pdf").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
	EXPECT_TRUE(stat((ed.dir + "/pipe.pdf").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

}	// namespace
