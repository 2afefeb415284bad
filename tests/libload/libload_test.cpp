// The loader of libraries opened when first needed: what it says when the
// library or one of its functions is missing, and that it fills nothing
// and keeps nothing then.
#include "libload/libload.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct {
	size_t (*strlen)(const char *);
	int (*nosuch)(void);
} fx;

TEST(LibLoad, SaysWhatIsMissingAndKeepsNothingThen)
{
	void *lib = nullptr;
	char why[200];
	libsym one[] = {LIBSYM(fx, "", strlen)};
	libsym two[] = {LIBSYM(fx, "", strlen) LIBSYM(fx, "", nosuch)};

	EXPECT_EQ(libload(&lib, "libwenju-nosuch.so.9", one, 1, "no library: %s", "lacks %s", why, sizeof why), -1);
	EXPECT_EQ(std::string(why).rfind("no library: libwenju-nosuch.so.9", 0), 0u) << why;
	EXPECT_EQ(lib, nullptr);

	EXPECT_EQ(libload(&lib, "libc.so.6", two, 2, "no library: %s", "lacks %s", why, sizeof why), -1);
	EXPECT_STREQ(why, "lacks nosuch");
	EXPECT_EQ(lib, nullptr);
	// A caller that wants no reason gets none.
	EXPECT_EQ(libload(&lib, "libc.so.6", two, 2, "no library: %s", "lacks %s", nullptr, 0), -1);

	fx.strlen = nullptr;
	ASSERT_EQ(libload(&lib, "libc.so.6", one, 1, "no library: %s", "lacks %s", why, sizeof why), 0);
	ASSERT_NE(lib, nullptr);
	EXPECT_EQ(fx.strlen("four"), 4u);
	// Once loaded, later calls find it loaded and look for nothing.
	EXPECT_EQ(libload(&lib, "libwenju-nosuch.so.9", two, 2, "no library: %s", "lacks %s", why, sizeof why), 0);
}

} // namespace
