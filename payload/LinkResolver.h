#pragma once

// Plain C++ on purpose: part of the path rule that the packer shares (see PathSafety.h).

#include "payload/LinkTree.h"

#include <string>
#include <string_view>
#include <vector>

namespace payload::detail
{

/** Resolves link targets as the system will once every link of a part exists, and tells
    whether each stays inside the item that its link's path begins with.

    A target is walked name by name (a backslash separating names too) from its link's own
    folder: "." and empty names stay, ".." goes up and may not leave the item, a name
    beginning with "~" is refused, and a name that is a listed link's path follows the link
    listed there last (a link listed twice ends as the last one listed). At most 40 links
    are followed in all, as the system does; a link of another part, which may or may not
    be there, is refused, and so is an absolute target.

    The walk through a link does not depend on how the link was reached, so each listed path's
    link is resolved once, its outcome kept (where it led, how many links that took) and
    reused by every later walk that meets it: the work grows with the total length of the
    targets, not with how often they are passed. Walks that wait on one another are kept on a
    list rather than the call stack, so a long chain of links needs no deep recursion.
*/
class LinkResolver
{
public:
    /** The links and their tree must outlive the resolver. */
    LinkResolver (const std::vector<PathListing::Link>& linksToResolve, const LinkTree& treeOfLinks)
        : links (linksToResolve), tree (treeOfLinks), outcomes (treeOfLinks.size())
    {
    }

    /** True when the given link's own target, resolved from the link's folder, stays inside
        its item.
    */
    bool staysInsideItem (size_t index)
    {
        auto& link = links[index];
        auto node = tree.nodeOf (index);
        auto place = LinkTree::placeOf (node);

        // The item itself as a link would replace the whole item with a pointer elsewhere.
        if (tree.depth (place) < 2)
            return false;

        auto folder = tree.parent (place);

        if (tree.lastLinkAt (node) != (int32_t) index)
            return walk ({ noNode, link.target, 0, folder, 0, link.part });

        auto& outcome = outcomes[node];

        if (outcome.state == State::unknown)
            return walk ({ node, link.target, 0, folder, 0, link.part });

        return outcome.state == State::inside;
    }

    /** How many links the system follows while resolving one path before it gives up. */
    static constexpr uint32_t linksFollowedAtMost = 40;

private:
    using Node = LinkTree::Node;
    using Place = LinkTree::Place;
    static constexpr Node noNode = ~Node (0);

    enum class State : uint8_t
    {
        unknown,
        resolving,
        inside,
        refused
    };

    /** What came of resolving the last link listed at a node's path. */
    struct Outcome
    {
        State state = State::unknown;
        uint32_t followed = 0;   /**< links followed on the way, not counting the link itself */
        Place end;
    };

    /** One target being walked: a node's link, or (noNode) a link that is not listed last. */
    struct Walk
    {
        Node node;
        std::string_view target;
        size_t next;      /**< where the target's next name begins */
        Place here;
        uint32_t followed;
        std::string_view part;
    };

    static bool isAbsolute (std::string_view target)
    {
        return ! target.empty() && LinkTree::isSeparator (target[0]);
    }

    /** Walks the first target to its end, and first every link it meets that is not yet
        resolved. True when it stays inside its item.
    */
    bool walk (const Walk& first)
    {
        if (isAbsolute (first.target))
            return refuseAll (first);

        pending.clear();
        pending.push_back (first);

        if (first.node != noNode)
            outcomes[first.node].state = State::resolving;

        while (! pending.empty())
        {
            auto& current = pending.back();

            if (current.next > current.target.size())
            {
                auto done = current;
                pending.pop_back();

                if (done.node != noNode)
                    outcomes[done.node] = { State::inside, done.followed, done.here };

                if (pending.empty())
                    return true;

                auto& waiting = pending.back();
                waiting.here = done.here;
                waiting.followed += 1 + done.followed;

                if (waiting.followed > linksFollowedAtMost)
                    return refuseAll();

                continue;
            }

            auto end = current.next;

            while (end < current.target.size() && ! LinkTree::isSeparator (current.target[end]))
                ++end;

            auto name = current.target.substr (current.next, end - current.next);
            current.next = end + 1;

            if (name.empty() || name == ".")
                continue;

            if (name == "..")
            {
                if (tree.depth (current.here) <= 1)
                    return refuseAll();

                current.here = tree.parent (current.here);
                continue;
            }

            if (name[0] == '~')
                return refuseAll();

            auto there = tree.child (current.here, name);
            auto linkThere = LinkTree::isNode (there) ? tree.lastLinkAt (there.node) : -1;

            if (linkThere < 0)
            {
                current.here = there;
                continue;
            }

            auto& followedLink = links[(size_t) linkThere];

            if (tree.partsDifferAt (there.node) || followedLink.part != current.part)
                return refuseAll();

            auto& outcome = outcomes[there.node];

            if (outcome.state == State::inside)
            {
                current.followed += 1 + outcome.followed;
                current.here = outcome.end;

                if (current.followed > linksFollowedAtMost)
                    return refuseAll();

                continue;
            }

            // A link already refused is refused wherever it is met; one met again while it is
            // being resolved leads round in a circle, which only ends when the count runs out.
            if (outcome.state != State::unknown || isAbsolute (followedLink.target))
                return refuseAll();

            outcome.state = State::resolving;
            pending.push_back ({ there.node, followedLink.target, 0, current.here, 0, current.part });
        }

        return true;
    }

    /** Every walk that waits on a refused one is refused too: whatever way it goes on, it
        passes the refused link.
    */
    bool refuseAll (const Walk& only)
    {
        if (only.node != noNode)
            outcomes[only.node].state = State::refused;

        return false;
    }

    bool refuseAll()
    {
        for (auto& waiting : pending)
            if (waiting.node != noNode)
                outcomes[waiting.node].state = State::refused;

        pending.clear();
        return false;
    }

    const std::vector<PathListing::Link>& links;
    const LinkTree& tree;
    std::vector<Outcome> outcomes;   /**< one per node of the tree */
    std::vector<Walk> pending;       /**< the walks under way, each waiting on the next */
};

} // namespace payload::detail
