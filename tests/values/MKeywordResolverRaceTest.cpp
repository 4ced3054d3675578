// Eight threads make the first lookups of two enumerations at once: the function-local resolver is constructed
// once, its tables are built once, and every thread finds its name. Run under ThreadSanitizer by scripts/tsan.
#include "values/MEnumerations.h"
#include "values/MKeywordResolver.h"

#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

TEST(MKeywordResolverRace, EightThreadsMakeTheFirstLookupAtOnce)
{
  int wrong = MValueTesting::CountFailuresOnThreads(8, [](int t) {
    int country = t * 30;
    bool countryFound = MLocale::Country::ParseString(MLocale::Country::Names[country]) == country;
    bool iconFound = MStdIcon::ParseString(MStdIcon::Names[137 - t]) == 137 - t;
    return countryFound && iconFound;
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(MKeywordResolverOf<MLocale::Country>().GetPrefixLength(), 10);
}
