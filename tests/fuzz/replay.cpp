// replay.cpp - runs a harness over the files of its corpus, for builds
// without libFuzzer: every seed and every kept crash is then a test.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

static int runfile(const std::string &path)
{
	FILE *f = fopen(path.c_str(), "rb");
	if (!f) {
		fprintf(stderr, "replay: cannot open %s\n", path.c_str());
		return -1;
	}
	std::vector<unsigned char> data;
	unsigned char buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		data.insert(data.end(), buf, buf + n);
	fclose(f);
	fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), data.size());
	// A copy of exactly the input's size, as libFuzzer gives it, so that a
	// read past the end is caught.
	unsigned char *copy = (unsigned char *)malloc(data.size() ? data.size() : 1);
	if (!data.empty())
		memcpy(copy, data.data(), data.size());
	LLVMFuzzerTestOneInput(copy, data.size());
	free(copy);
	return 0;
}

int main(int argc, char **argv)
{
	if (LLVMFuzzerInitialize)
		LLVMFuzzerInitialize(&argc, &argv);
	int runs = 0;
	for (int i = 1; i < argc; i++) {
		struct stat st;
		if (stat(argv[i], &st) < 0) {
			fprintf(stderr, "replay: %s: not found\n", argv[i]);
			return 1;
		}
		if (!S_ISDIR(st.st_mode)) {
			if (runfile(argv[i]) < 0)
				return 1;
			runs++;
			continue;
		}
		std::vector<std::string> names;
		DIR *d = opendir(argv[i]);
		if (!d)
			return 1;
		while (struct dirent *e = readdir(d))
			if (e->d_name[0] != '.')
				names.push_back(e->d_name);
		closedir(d);
		std::sort(names.begin(), names.end());
		for (auto &name : names) {
			if (runfile(std::string(argv[i]) + "/" + name) < 0)
				return 1;
			runs++;
		}
	}
	fprintf(stderr, "replay: %d inputs, no fault\n", runs);
	return 0;
}
