#include "payload/PathSafety.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace
{
using payload::PathListing;

//==============================================================================
/** The rule written the plain way: every link re-walked for every link it passes, with
    whole path texts compared at each step. Far too slow for a hostile listing, but easy to
    read; the program's rule must agree with it on every listing.
*/
namespace plainRule
{
constexpr int linksFollowedAtMost = 40;
using LinksByPath = std::map<std::string, std::vector<const PathListing::Link*>>;

std::string joinComponents (const std::vector<std::string>& components)
{
    std::string path;

    for (auto& component : components)
        path += (path.empty() ? "" : "/") + component;

    return path;
}

bool staysInsideItem (const PathListing::Link& link, const LinksByPath& linksByPath)
{
    if (link.path.find ('\\') != std::string::npos || link.target.find ('\\') != std::string::npos
        || link.target.size() > payload::longestPath)
        return false;

    auto components = payload::pathComponents (link.path);

    if (components.size() < 2)
        return false;

    std::vector<std::string> here (components.begin(), components.end() - 1);
    std::deque<std::string> rest;
    int followed = 0;

    auto follow = [&rest] (const std::string& target)
    {
        if (! target.empty() && (target[0] == '/' || target[0] == '\\'))
            return false;

        auto names = payload::pathComponents (target);
        rest.insert (rest.begin(), names.begin(), names.end());
        return true;
    };

    if (! follow (link.target))
        return false;

    while (! rest.empty())
    {
        auto component = rest.front();
        rest.pop_front();

        if (component.empty() || component == ".")
            continue;

        if (component == "..")
        {
            if (here.size() == 1)
                return false;

            here.pop_back();
            continue;
        }

        if (component[0] == '~')
            return false;

        here.push_back (component);
        auto found = linksByPath.find (joinComponents (here));
        here.pop_back();

        if (found == linksByPath.end())
        {
            here.push_back (component);
            continue;
        }

        for (auto* other : found->second)
            if (other->part != link.part)
                return false;

        if (++followed > linksFollowedAtMost || ! follow (found->second.back()->target))
            return false;
    }

    return true;
}

bool liesBelowALink (const std::string& path, const LinksByPath& linksByPath)
{
    std::string folder;

    for (auto c : path)
    {
        if (c == '/' || c == '\\')
        {
            if (linksByPath.count (folder) != 0)
                return true;

            c = '/';
        }

        folder += c;
    }

    return false;
}

std::optional<std::string> firstUnsafePath (const PathListing& listing)
{
    std::set<std::string> itemsNamed;

    for (auto& item : listing.items)
        if (! payload::isSafeRelativePath (item) || payload::pathComponents (item).size() != 1
            || ! itemsNamed.insert (item).second)
            return item;

    for (auto& file : listing.files)
        if (! payload::isSafeRelativePath (file))
            return file;

    LinksByPath linksByPath;

    for (auto& link : listing.links)
    {
        if (! payload::isSafeRelativePath (link.path))
            return link.path;

        linksByPath[joinComponents (payload::pathComponents (link.path))].push_back (&link);
    }

    for (auto& link : listing.links)
        if (! staysInsideItem (link, linksByPath))
            return link.path;

    for (auto& dir : listing.dirs)
        if (! payload::isSafeRelativePath (dir))
            return dir;

    for (auto& file : listing.files)
        if (liesBelowALink (file, linksByPath))
            return file;

    for (auto& link : listing.links)
        if (liesBelowALink (link.path, linksByPath))
            return link.path;

    for (auto& dir : listing.dirs)
        if (liesBelowALink (dir, linksByPath))
            return dir;

    return {};
}
} // namespace plainRule

//==============================================================================
std::optional<std::string> firstUnsafePath (const PathListing& listing)
{
    std::string unsafe;

    if (payload::findUnsafePath (listing, unsafe))
        return unsafe;

    return {};
}

PathListing listingWith (std::vector<PathListing::Link> links, std::vector<std::string> files = {},
                         std::vector<std::string> dirs = {})
{
    PathListing listing;
    listing.items = { "OmbrixData", "Ombrix" };
    listing.files = { "OmbrixData/a.txt", "Ombrix" };
    listing.files.insert (listing.files.end(), files.begin(), files.end());
    listing.dirs = std::move (dirs);
    listing.links = std::move (links);
    return listing;
}

/** A listing of the given items, one file in each. */
PathListing itemsNamed (std::vector<std::string> items)
{
    PathListing listing;
    listing.files = items;
    listing.items = std::move (items);
    return listing;
}

PathListing::Link dataLink (const std::string& path, const std::string& target)
{
    return { "data", "OmbrixData/" + path, target };
}

/** Links c1 to cN in one folder, each leading to the next after a detour down and back up,
    the last one to the folder itself.
*/
std::vector<PathListing::Link> chainOf (int length, const std::string& detour = "z/../")
{
    std::vector<PathListing::Link> chain;

    for (int i = 1; i <= length; ++i)
        chain.push_back (dataLink ("c" + std::to_string (i), detour + (i < length ? "c" + std::to_string (i + 1) : ".")));

    return chain;
}

std::vector<PathListing::Link> joined (std::vector<PathListing::Link> first, const std::vector<PathListing::Link>& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

struct RuleRow
{
    const char* name;
    PathListing listing;
    std::optional<std::string> unsafe;
};

void PrintTo (const RuleRow& row, std::ostream* os) { *os << row.name; }

std::string repeated (const std::string& text, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

/** A link path of exactly the longest length: the item, 2,041 names "x", then "ff". */
const std::string longestLinkPath = "OmbrixData/" + repeated ("x/", 2041) + "ff";

const RuleRow ruleRows[] = {
    // A path listed twice ends as its last listing, and that is the one followed.
    { "link listed twice, the last one climbing",
      listingWith ({ dataLink ("a/L", "b/c"), dataLink ("a/L", "."), dataLink ("a/A", "L/../..") }),
      "OmbrixData/a/A" },
    { "link listed twice, the last one staying",
      listingWith ({ dataLink ("a/L", "."), dataLink ("a/L", "b/c"), dataLink ("a/A", "L/../..") }),
      std::nullopt },
    { "earlier listing passing through its own path",
      listingWith ({ dataLink ("L", "L/x"), dataLink ("L", "y") }),
      std::nullopt },
    { "last listing passing through its own path",
      listingWith ({ dataLink ("L", "y"), dataLink ("L", "L/x") }),
      "OmbrixData/L" },

    // Chains, judged as a whole whichever link is resolved first.
    { "chain staying inside",
      listingWith ({ dataLink ("a/A", "B/x/.."), dataLink ("a/B", "../b/C"), dataLink ("b/C", "../d/e") }),
      std::nullopt },
    { "chain climbing out only through a later link",
      listingWith ({ dataLink ("a/b/A", "B/../.."), dataLink ("a/b/B", "../../c") }),
      "OmbrixData/a/b/A" },
    { "chain climbing out, the climbing link first",
      listingWith ({ dataLink ("a/b/B", "../../c"), dataLink ("a/b/A", "B/../..") }),
      "OmbrixData/a/b/A" },
    { "link reached from two places, one then climbing out",
      listingWith ({ dataLink ("m", "deep/er"), dataLink ("x/y/X", "../../m/../.."), dataLink ("p/Y", "../m/../../..") }),
      "OmbrixData/p/Y" },
    { "link reached from two places, both staying",
      listingWith ({ dataLink ("x/y/X", "../../m/../.."), dataLink ("p/Y", "../m/../q"), dataLink ("m", "deep/er") }),
      std::nullopt },
    { "link passed three times, then out at the top",
      listingWith ({ dataLink ("a/L", "../b"), dataLink ("a/A", "L/../a/L/../a/L/../..") }),
      "OmbrixData/a/A" },

    // At most 40 links are followed in one resolution, counted over the whole chain.
    { "40 links followed", listingWith (joined ({ dataLink ("s", "c1") }, chainOf (40))), std::nullopt },
    { "41 links followed", listingWith (joined ({ dataLink ("s", "c1") }, chainOf (41))), "OmbrixData/s" },
    { "41 links followed, the chain listed first", listingWith (joined (chainOf (41), { dataLink ("s", "c1") })), "OmbrixData/s" },
    { "42 links in a chain", listingWith (chainOf (42)), "OmbrixData/c1" },
    { "one link followed 41 times",
      listingWith ({ dataLink ("a/L", "."), dataLink ("a/A", repeated ("L/", 41)) }),
      "OmbrixData/a/A" },
    { "one link followed 40 times", listingWith ({ dataLink ("a/L", "."), dataLink ("a/A", repeated ("L/", 40)) }), std::nullopt },
    { "a chain of 20 passed twice", listingWith (joined (chainOf (20), { dataLink ("s", "c1/c1") })), std::nullopt },
    { "a chain of 20 passed twice, then one link more",
      listingWith (joined (chainOf (20), { dataLink ("s", "c1/c1/c20") })),
      "OmbrixData/s" },

    // Circles never end: the count runs out.
    { "a circle", listingWith ({ dataLink ("p", "q"), dataLink ("q", "r/.."), dataLink ("r", "p") }), "OmbrixData/p" },
    { "a circle entered from outside",
      listingWith ({ dataLink ("a/s", "../p/x"), dataLink ("p", "a/q"), dataLink ("a/q", "../p") }),
      "OmbrixData/a/s" },
    { "a link through its own folder again", listingWith ({ dataLink ("a/L", "../a/L") }), "OmbrixData/a/L" },

    // Links of another part may or may not be there.
    { "link of another part met mid-chain",
      listingWith ({ dataLink ("s", "c1"), dataLink ("c1", "c2"), { "app", "OmbrixData/c2", "." } }),
      "OmbrixData/s" },
    { "path listed for two parts",
      listingWith ({ dataLink ("m", "."), { "app", "OmbrixData/m", "." }, { "app", "OmbrixData/x", "m" } }),
      "OmbrixData/x" },
    { "links of another part among the last listing",
      listingWith ({ { "app", "OmbrixData/m", "." }, dataLink ("m", "."), dataLink ("x", "m") }),
      "OmbrixData/x" },

    // Names the tree holds in one piece until two paths part.
    { "paths parting deep down",
      listingWith ({ dataLink ("a/b/c/d/L", "../../../../e"), dataLink ("a/b/x/M", "../c/d/L/f"),
                     dataLink ("a/N", "b/c/d/L/../a/b/x/M/../../..") }),
      "OmbrixData/a/N" },
    { "a folder where two link paths part is no link",
      listingWith ({ dataLink ("a/b/L", "."), dataLink ("a/c/M", ".") }, { "OmbrixData/a/f", "OmbrixData/a/b/g" }),
      std::nullopt },
    { "a file below a link of a longer path's folder",
      listingWith ({ dataLink ("a/b/c/L", "."), dataLink ("a/b", ".") }, { "OmbrixData/a/b/f" }),
      "OmbrixData/a/b/f" },
    { "a file at a link's own path is not below it", listingWith ({ dataLink ("a/L", ".") }, { "OmbrixData/a/L" }), std::nullopt },
    { "a folder below a link", listingWith ({ dataLink ("a/L", ".") }, {}, { "OmbrixData/a/L/d" }), "OmbrixData/a/L/d" },
    { "a link below a link", listingWith ({ dataLink ("a/L/M", "."), dataLink ("a/L", "x") }), "OmbrixData/a/L/M" },
    { "a link below the item that is a link",
      listingWith ({ dataLink ("a/b", "."), { "data", "OmbrixData", "." } }),
      "OmbrixData" },
    { "a backslash in a followed path",
      listingWith ({ dataLink ("a/A", "b/L/../.."), dataLink ("a\\b/L", "../..") }),
      "OmbrixData/a/A" },

    // Each part is unpacked under its item's name: two parts may not name one item.
    { "an item that two parts name", itemsNamed ({ "Ombrix.bundle", "OmbrixData", "Ombrix.bundle" }), "Ombrix.bundle" },
    { "items of other names", itemsNamed ({ "Ombrix.bundle", "OmbrixData", "Ombrix.bundle2" }), std::nullopt },

    // Paths up to the longest length.
    { "link target at the longest length", listingWith ({ dataLink ("l", repeated ("x/", 2047) + "y") }), std::nullopt },
    { "link target one byte longer", listingWith ({ dataLink ("l", repeated ("x/", 2047) + "yy") }), "OmbrixData/l" },
    { "link path at the longest length, climbing back",
      listingWith ({ { "data", longestLinkPath, repeated ("../", 1364) + ".." } }),
      std::nullopt },
    { "link path one byte longer", listingWith ({ { "data", longestLinkPath + "f", "." } }), longestLinkPath + "f" },
    { "chain down to a link at the longest length and back",
      listingWith ({ dataLink ("S", repeated ("x/", 2041) + "ff/.."), { "data", longestLinkPath, repeated ("../", 1364) + ".." } }),
      std::nullopt },
    // A followed link is walked whatever the length of its target; judged itself, it is
    // refused for that length.
    { "chain down to a link with a target too long, out at the top",
      listingWith ({ dataLink ("S", repeated ("x/", 2041) + "ff"), { "data", longestLinkPath, repeated ("../", 2042) + "y" } }),
      "OmbrixData/S" },
    { "chain down to a link with a target too long, staying",
      listingWith ({ dataLink ("S", repeated ("x/", 2041) + "ff"), { "data", longestLinkPath, repeated ("../", 2041) + "y" } }),
      longestLinkPath },
};

class PathRule : public ::testing::TestWithParam<RuleRow>
{
};

TEST_P (PathRule, JudgesLinksAsTheSystemResolvesThem)
{
    auto& row = GetParam();
    EXPECT_EQ (firstUnsafePath (row.listing), row.unsafe);
    EXPECT_EQ (plainRule::firstUnsafePath (row.listing), row.unsafe);
}

INSTANTIATE_TEST_SUITE_P (Rows, PathRule, ::testing::ValuesIn (ruleRows));

//==============================================================================
/** Small listings whose links often pass one another, with a few of every kind of fault. */
class ListingMaker
{
public:
    explicit ListingMaker (unsigned seed) : random (seed) {}

    PathListing make()
    {
        PathListing listing;
        listing.items = { "D", "E" };

        if (chance (1))
            listing.items.push_back (pick ({ "F", "~", "a/b", "", "E" }));

        auto links = number (7);

        for (int i = 0; i < links; ++i)
            listing.links.push_back ({ chance (8) ? "q" : "p", path (2), target() });

        for (auto* paths : { &listing.files, &listing.dirs })
            for (auto n = number (2); n > 0; --n)
                paths->push_back (path (1));

        return listing;
    }

private:
    bool chance (int percent) { return (int) (random() % 100) < percent; }
    int number (int below) { return (int) (random() % (unsigned) below); }

    std::string pick (std::initializer_list<const char*> choices)
    {
        return *(choices.begin() + number ((int) choices.size()));
    }

    std::string separator() { return chance (3) ? "\\" : "/"; }

    std::string path (int leastNames)
    {
        std::string path = chance (97) ? pick ({ "D", "D", "E" }) : pick ({ "~h", "..", "" });

        for (auto n = leastNames + number (4); n > 0; --n)
            path += separator() + (chance (2) ? pick ({ "..", ".", "" }) : pick ({ "a", "b", "L", "M", "N" }));

        return path;
    }

    std::string target()
    {
        std::string target = chance (3) ? "/" : "";

        for (auto n = number (7); n > 0; --n)
            target += (chance (2) ? pick ({ "~h", "D", "" }) : pick ({ "..", "a", "b", "L", "M", "N", "L", "M", "." }))
                      + (n > 1 ? separator() : "");

        return target;
    }

    std::mt19937 random;
};

TEST (PathRuleAgreement, SmallListingsAreJudgedAsThePlainRuleJudgesThem)
{
    ListingMaker maker (20251213);
    int refused = 0;

    for (int i = 0; i < 60000; ++i)
    {
        auto listing = maker.make();
        auto expected = plainRule::firstUnsafePath (listing);
        ASSERT_EQ (firstUnsafePath (listing), expected) << "listing " << i;
        refused += expected.has_value() ? 1 : 0;
    }

    // Both outcomes must be common for the comparison to mean anything.
    EXPECT_GT (refused, 10000);
    EXPECT_LT (refused, 50000);
}

TEST (PathRuleAgreement, ChainsAndCirclesAreJudgedAsThePlainRuleJudgesThem)
{
    // Many links in one folder whose targets name one another: long chains, links passed
    // many times, counts on both sides of 40, and, where a link may name any other, circles.
    std::mt19937 random (7);
    auto number = [&random] (int below) { return (int) (random() % (unsigned) below); };
    int refused = 0;

    for (int i = 0; i < 20000; ++i)
    {
        PathListing listing;
        listing.items = { "D" };
        const int names = 2 + number (20);
        const bool circlesAllowed = number (3) == 0;

        for (auto n = 1 + number (30); n > 0; --n)
        {
            // Links lie at the first names only; a chain ends at one of the last three.
            const auto from = number (names);
            auto another = [&]
            {
                auto to = circlesAllowed ? number (names + 3) : from + 1 + number (names + 2 - from);
                return "L" + std::to_string (to);
            };

            std::string target;

            for (auto steps = number (4); steps > 0; --steps)
                target += number (5) == 0 ? "x/../" : number (6) == 0 ? "../f/" : "";

            // A target that ends at a name in the folder lets the one that passed it go on
            // from the folder after a "..": such passes add up.
            target += another();

            for (auto more = number (6); more > 0; --more)
                target += (number (8) == 0 ? "/" : "/../") + another();

            if (number (3) != 0)
                target += "/../end";

            listing.links.push_back ({ "p", "D/f/L" + std::to_string (from), target });
        }

        auto expected = plainRule::firstUnsafePath (listing);
        ASSERT_EQ (firstUnsafePath (listing), expected) << "listing " << i;
        refused += expected.has_value() ? 1 : 0;
    }

    EXPECT_GT (refused, 2000);
    EXPECT_LT (refused, 18000);
}

//==============================================================================
/** Seconds that judging the listing takes. */
double secondsToJudge (const PathListing& listing, std::optional<std::string>& result)
{
    const auto start = std::chrono::steady_clock::now();
    result = firstUnsafePath (listing);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

TEST (PathRuleCost, HostileListingsOfAFewMegabytesAreJudgedQuickly)
{
    // Each takes well under a second here; the bound leaves room for a loaded machine.
    constexpr double secondsAtMost = 10.0;

    struct Shape
    {
        const char* name;
        PathListing listing;
        std::optional<std::string> unsafe;
    };

    // 40 links in one chain, each with a target of 4 KB, and 50,000 links to its start.
    auto longChain = chainOf (40, repeated ("z/../", 818));
    for (int i = 0; i < 50000; ++i)
        longChain.push_back (dataLink ("s" + std::to_string (i), "c1"));

    // 20,000 links each followed by the next, every one climbing a little.
    std::vector<PathListing::Link> longRun;
    for (int i = 0; i < 20000; ++i)
        longRun.push_back (dataLink ("d/s" + std::to_string (i), "../d/s" + std::to_string (i + 1)));

    // 1,000 links at paths of 4 KB that share all but their last names, each target going
    // up 800 names and down again to the next link (in chains of 40); and 1,000 files of
    // 4 KB beside them.
    std::vector<PathListing::Link> deepPaths;
    std::vector<std::string> deepFiles;
    const auto deepFolder = "OmbrixData/" + repeated ("x/", 2000);
    for (int i = 0; i < 1000; ++i)
    {
        deepPaths.push_back ({ "data", deepFolder + "L" + std::to_string (i),
                               repeated ("../", 800) + repeated ("x/", 800) + ((i + 1) % 40 == 0 ? "." : "L" + std::to_string (i + 1)) });
        deepFiles.push_back (deepFolder + "f" + std::to_string (i) + "/" + repeated ("y/", 30) + "f");
    }

    const Shape shapes[] = {
        { "a long chain passed by many links", listingWith (longChain), std::nullopt },
        { "a run of links followed one by one", listingWith (longRun), "OmbrixData/d/s0" },
        { "deep paths", listingWith (deepPaths, deepFiles), std::nullopt },
    };

    for (auto& shape : shapes)
    {
        SCOPED_TRACE (shape.name);
        std::optional<std::string> result;
        const auto seconds = secondsToJudge (shape.listing, result);
        EXPECT_EQ (result, shape.unsafe);
        EXPECT_LT (seconds, secondsAtMost);
    }
}

} // namespace
