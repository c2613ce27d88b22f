// A program that shares frames and is killed while it sends: share_crash_helper FOLDER URL
// COUNT offers frames 0 to COUNT-1 (as the tests build them), says "offered" on stdout and
// waits to be killed.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sharing/share_forwarder.h"
#include "tests/sharing/sharing_support.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: share_crash_helper FOLDER URL COUNT\n");
    return 2;
  }
  using namespace kelvaron;
  ShareOptions options = test::QuickOptions(argv[1]);
  options.Timing.RequestTimeout = std::chrono::seconds(30);
  ShareForwarder forwarder(test::TestConfig(argv[2]), options);
  const int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) forwarder.Offer(test::ShareFrame(i), test::ShareTime(i));
  std::printf("offered\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
