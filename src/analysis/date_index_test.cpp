#include "analysis/date_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace braxel {
namespace {

TEST(DateIndexTest, EachDateKeepsTheIndexItCameWithAsTheTableGrows) {
  // Twenty years of dates in a shuffled order, each twice, and 0 (the lines of no valid date)
  // among them; the model is a std::map.
  std::vector<int> keys = {0};
  for (int year = 1990; year < 2010; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 28; ++day) keys.push_back(year * 10000 + month * 100 + day);
    }
  }
  std::mt19937 random(3);
  std::shuffle(keys.begin(), keys.end(), random);
  DateIndex index;
  std::map<int, std::size_t> model;
  for (int round = 0; round < 2; ++round) {
    for (int key : keys) {
      const auto [at, added] = index.tryEmplace(key, model.size());
      const auto [known, modelAdded] = model.try_emplace(key, model.size());
      EXPECT_EQ(added, modelAdded) << key;
      EXPECT_EQ(at, known->second) << key;
    }
  }
  EXPECT_EQ(index.size(), keys.size());
  for (const auto& [key, at] : model) EXPECT_EQ(index.at(key), at) << key;
}

}  // namespace
}  // namespace braxel
