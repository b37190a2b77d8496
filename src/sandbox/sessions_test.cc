/*
 * Fills a session store past its limit, once with a small limit and once with the default one, and
 * checks which IDs are still open. Both tests leave the fixed ID unset, because they need a
 * different ID for each session.
 */
#include "sandbox/sessions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::sandbox {
namespace {

TEST(SessionStore, KeepsTheNewestSessionsUpToItsLimit) {
  SessionStore store(3);
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    auto id = store.Open();
    ASSERT_TRUE(id) << id.error().Message();
    ids.push_back(*id);
  }
  // The two oldest went to make room; the three newest are still open.
  const bool open[] = {false, false, true, true, true};
  for (size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(store.IsOpen(ids[i]), open[i]) << "session " << i;
  EXPECT_FALSE(store.IsOpen(""));
}

TEST(SessionStore, TheDefaultLimitIsReachedAndHeld) {
  SessionStore store;
  auto first = store.Open();
  ASSERT_TRUE(first);
  std::string last;
  // Counts from 1 because one session is open already, so the loop ends with exactly kMaxSessions
  // open and none closed yet.
  for (size_t i = 1; i < kMaxSessions; ++i) last = *store.Open();
  EXPECT_TRUE(store.IsOpen(*first)) << "still within the limit";
  std::string newest = *store.Open();
  EXPECT_FALSE(store.IsOpen(*first)) << "the oldest is dropped at the limit";
  EXPECT_TRUE(store.IsOpen(last));
  EXPECT_TRUE(store.IsOpen(newest));
}

}  // namespace
}  // namespace kivo::sandbox
