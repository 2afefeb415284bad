// fakeipp.h - a print service of the test's own, on a loopback port: it
// answers what libcups asks (the lookup of a destination, a job and its
// document, the printer's and the job's state) as a scheduler with the one
// printer "office" would, in the state the test gives it, until it has
// answered `answers` requests or a request of the operation silentat comes
// (of the printer's state: once the job is held);
// from then on it reads what comes, on every connection, and answers
// nothing.  It keeps the operation of each
// request.
#pragma once

#include "tests/lpt/service.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The operations the tests name.
enum { GETPRINTER = 0x000B, CREATEJOB = 0x0005, SENDDOC = 0x0006 };

struct fakeipp {
	// What it says, set before the editor runs.
	int answers = 1 << 30;		// requests answered before it goes silent
	int silentat = -1;		// the operation it goes silent at, -1 none
	int pstate = 3;			// printer-state: 3 idle, 4 processing, 5 stopped
	std::string pmessage;		// printer-state-message
	std::vector<std::string> preasons = {"none"};
	int jstate = 9;			// job-state: 3 pending, 5 processing, 9 completed
	int docstatus = 0;		// the status of the answer to Send-Document
	std::string docmessage;		// its status-message

	int fd = -1, port = 0;

	fakeipp()
	{
		fd = listener(&port);
		if (fd >= 0)
			th = std::thread([this] { serve(); });
	}
	~fakeipp()
	{
		done = true;
		if (fd >= 0)
			shutdown(fd, SHUT_RDWR);
		if (th.joinable())
			th.join();
		{
			std::lock_guard<std::mutex> g(mu);
			for (int c : conns)
				shutdown(c, SHUT_RDWR);
		}
		for (std::thread &t : talks)
			t.join();
		for (int c : conns)
			close(c);
		if (fd >= 0)
			close(fd);
	}
	std::string server() const { return "127.0.0.1:" + std::to_string(port); }

	// The operations of the requests it has read, in order.
	std::vector<int> ops()
	{
		std::lock_guard<std::mutex> g(mu);
		return seen;
	}
	// Whether n requests have come, secs at most.
	bool awaitasked(size_t n, int secs = 30)
	{
		for (int i = 0; i < secs * 20; i++) {
			if (ops().size() >= n)
				return true;
			pause(50);
		}
		return false;
	}

private:
	std::thread th;
	std::vector<std::thread> talks;
	std::vector<int> conns;
	std::mutex mu;
	std::vector<int> seen;
	bool silent = false;
	int answered = 0;
	std::atomic<bool> done{false};

	void serve()
	{
		int c;
		while ((c = accept(fd, 0, 0)) >= 0) {
			std::lock_guard<std::mutex> g(mu);
			conns.push_back(c);
			talks.emplace_back([this, c] { talk(c); });
		}
	}

	// Reads until the buffer holds n bytes; false at the end of the connection.
	static bool fill(int c, std::string &buf, size_t n)
	{
		char b[65536];
		while (buf.size() < n) {
			ssize_t got = read(c, b, sizeof b);
			if (got <= 0)
				return false;
			buf.append(b, got);
		}
		return true;
	}
	static bool line(int c, std::string &buf, std::string *out)
	{
		size_t at;
		while ((at = buf.find("\r\n")) == std::string::npos)
			if (!fill(c, buf, buf.size() + 1))
				return false;
		*out = buf.substr(0, at);
		buf.erase(0, at + 2);
		return true;
	}
	static bool has(const std::string &head, const char *field, const char *value)
	{
		std::string h;
		for (char ch : head)
			h += (char)tolower((unsigned char)ch);
		return h.find(std::string("\n") + field + ": " + value) != std::string::npos;
	}

	void talk(int c)
	{
		std::string buf;
		for (;;) {
			std::string head, l;
			do {
				if (!line(c, buf, &l))
					return;
				head += "\n" + l;
			} while (!l.empty());
			// HTTP's go-ahead for the body, even when silent: the request
			// itself goes unanswered.
			if (has(head, "expect", "100-continue"))
				say(c, "HTTP/1.1 100 Continue\r\n\r\n");
			std::string body;
			if (has(head, "transfer-encoding", "chunked")) {
				for (;;) {
					if (!line(c, buf, &l))
						return;
					size_t n = strtoul(l.c_str(), 0, 16);
					if (!fill(c, buf, n + 2))
						return;
					body += buf.substr(0, n);
					buf.erase(0, n + 2);
					if (n == 0)
						break;
				}
			} else {
				std::string lower;
				for (char ch : head)
					lower += (char)tolower((unsigned char)ch);
				size_t at = lower.find("\ncontent-length: ");
				size_t n = at == std::string::npos ? 0 : strtoul(head.c_str() + at + 17, 0, 10);
				if (!fill(c, buf, n))
					return;
				body = buf.substr(0, n);
				buf.erase(0, n);
			}
			if (head.compare(1, 5, "POST ") != 0 || body.size() < 8) {
				say(c, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
				continue;
			}
			int op = (unsigned char)body[2] << 8 | (unsigned char)body[3];
			bool answer;
			{
				std::lock_guard<std::mutex> g(mu);
				seen.push_back(op);
				// The printer is asked for its paper before the job too:
				// silence at its state is silence once the job is held.
				bool held = std::find(seen.begin(), seen.end(), (int)CREATEJOB) != seen.end();
				silent = silent || answered >= answers || (op == silentat && (op != GETPRINTER || held));
				answer = !silent;
				answered += answer;
			}
			if (!answer)
				continue;	// silent: the connection stays open
			std::string ipp = reply(op, body.substr(4, 4));
			say(c, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
				std::to_string(ipp.size()) + "\r\n\r\n" + ipp);
		}
	}
	static void say(int c, const std::string &s)
	{
		if (write(c, s.data(), s.size()) < 0)
			return;
	}

	// IPP's encoding: a tag, the name, the value, each with its length.
	static std::string attr(int tag, const std::string &name, const std::string &value)
	{
		std::string s(1, (char)tag);
		s += (char)(name.size() >> 8);
		s += (char)name.size();
		s += name;
		s += (char)(value.size() >> 8);
		s += (char)value.size();
		return s + value;
	}
	static std::string num(int v)
	{
		return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
	}
	std::string printer() const
	{
		std::string s = "\x04";
		s += attr(0x42, "printer-name", "office");
		s += attr(0x45, "printer-uri-supported", "ipp://" + server() + "/printers/office");
		s += attr(0x23, "printer-state", num(pstate));
		s += attr(0x41, "printer-state-message", pmessage);
		for (size_t i = 0; i < preasons.size(); i++)
			s += attr(0x44, i ? "" : "printer-state-reasons", preasons[i]);
		s += attr(0x22, "printer-is-accepting-jobs", std::string(1, '\1'));
		s += attr(0x21, "printer-type", num(0x1000));
		return s;
	}
	std::string job() const
	{
		std::string s = "\x02";
		s += attr(0x21, "job-id", num(7));
		s += attr(0x45, "job-uri", "ipp://" + server() + "/jobs/7");
		s += attr(0x23, "job-state", num(jstate));
		return s;
	}
	std::string reply(int op, const std::string &reqid) const
	{
		int status = op == 0x0006 ? docstatus : 0;
		std::string s = "\x02";
		s += '\0';
		s += (char)(status >> 8);
		s += (char)status;
		s += reqid;
		s += "\x01";
		s += attr(0x47, "attributes-charset", "utf-8");
		s += attr(0x48, "attributes-natural-language", "en");
		if (op == 0x0006 && !docmessage.empty())
			s += attr(0x41, "status-message", docmessage);
		if (op == 0x000B || op == 0x4001 || op == 0x4002)	// the printer, the default, the printers
			s += printer();
		else if (op == 0x0005 || op == 0x0009 || (op == 0x0006 && status == 0))	// a job
			s += job();
		return s + "\x03";
	}
};
