#pragma once

// Plain C++ on purpose: part of the path rule that the packer shares (see PathSafety.h).

#include "payload/KeyedHash.h"
#include "payload/PathListing.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace payload::detail
{

/** The paths of the listed links as one tree of names, for walks that move one name down
    or up at a time at a cost of the name's length, however long the paths are.

    A path's names are separated by "/" or "\". A chain of names that no two paths part on
    is held by one node (the place where the chain ends), so the tree holds at most two
    nodes per link and, beside them, one small number per name of a link's path.

    A node's children are found through a table hashed with a key drawn afresh for each
    tree, so that no listing can be made to crowd the table, whatever its names.
*/
class LinkTree
{
public:
    using Node = uint32_t;
    static constexpr Node root = 0;

    /** A place a walk can stand at: the path of `node` less its last `up` names (fewer
        than the node's own chain of names holds), then `below` further names under which
        no listed link lies. Each place has one such form.
    */
    struct Place
    {
        Node node = root;
        uint32_t up = 0;
        size_t below = 0;
    };

    /** The longest link path, in bytes, that the tree can hold. */
    static constexpr size_t longestPathHeld = 65535;

    /** Builds the tree. Each link's path must be at most longestPathHeld bytes long; the
        links must outlive the tree.
    */
    explicit LinkTree (const std::vector<PathListing::Link>& linksToHold)
        : links (linksToHold)
    {
        nodes.reserve (2 * links.size() + 1);
        nodes.push_back ({});
        nodeOfLink.reserve (links.size());

        size_t slotCount = 4;

        while (slotCount < 4 * links.size() + 4)
            slotCount *= 2;

        slots.assign (slotCount, root);

        for (auto& link : links)
        {
            firstName.push_back ((uint32_t) nameEnds.size());

            for (size_t i = 0; i < link.path.size(); ++i)
                if (isSeparator (link.path[i]))
                    nameEnds.push_back ((uint16_t) i);

            nameEnds.push_back ((uint16_t) link.path.size());
        }

        firstName.push_back ((uint32_t) nameEnds.size());

        for (uint32_t i = 0; i < (uint32_t) links.size(); ++i)
        {
            auto node = insert (i);
            auto& data = nodes[node];

            if (data.lastLink >= 0 && links[(size_t) data.lastLink].part != links[i].part)
                data.mixedParts = true;

            data.lastLink = (int32_t) i;
            nodeOfLink.push_back (node);
        }
    }

    static bool isSeparator (char c) { return c == '/' || c == '\\'; }

    /** How many names lead from the top to the place. */
    size_t depth (const Place& place) const { return nodes[place.node].depth - place.up + place.below; }

    /** The place one name further down. */
    Place child (Place place, std::string_view name) const
    {
        if (place.below > 0)
        {
            ++place.below;
        }
        else if (place.up > 0)
        {
            auto& data = nodes[place.node];

            if (nameOf (data.source, data.depth - place.up) == name)
                --place.up;
            else
                place.below = 1;
        }
        else
        {
            auto found = slots[findSlot (place.node, name)];

            if (found == root)
                place.below = 1;
            else
                place = { found, nodes[found].depth - nodes[place.node].depth - 1, 0 };
        }

        return place;
    }

    /** The place one name up; the place must lie below the top. */
    Place parent (Place place) const
    {
        if (place.below > 0)
        {
            --place.below;
            return place;
        }

        auto& data = nodes[place.node];

        if (data.depth - place.up - 1 > nodes[data.parent].depth)
            ++place.up;
        else
            place = { data.parent, 0, 0 };

        return place;
    }

    /** The place of a node. */
    static Place placeOf (Node node) { return { node, 0, 0 }; }

    /** True when a node stands at the place: a listed link's path, or where two of them
        part.
    */
    static bool isNode (const Place& place) { return place.up == 0 && place.below == 0; }

    /** The node of the given link's path. */
    Node nodeOf (size_t link) const { return nodeOfLink[link]; }

    /** The link listed last at the node's path, or -1 when no link is listed there. */
    int32_t lastLinkAt (Node node) const { return nodes[node].lastLink; }

    /** True when the links listed at the node's path belong to more than one part. */
    bool partsDifferAt (Node node) const { return nodes[node].mixedParts; }

    /** How many nodes the tree holds; nodes are numbered from 0 (the top) on. */
    size_t size() const { return nodes.size(); }

    /** True when one of the folders that hold the path (not the path itself) is the path of
        a listed link. Costs the path's length.
    */
    bool liesBelowALink (std::string_view path) const
    {
        Place place;
        size_t start = 0;

        for (size_t i = 0; i < path.size(); ++i)
        {
            if (! isSeparator (path[i]))
                continue;

            place = child (place, path.substr (start, i - start));
            start = i + 1;

            if (place.below > 0)
                return false;

            if (isNode (place) && nodes[place.node].lastLink >= 0)
                return true;
        }

        return false;
    }

private:
    struct NodeData
    {
        Node parent = root;
        uint32_t depth = 0;   /**< names from the top to the node */
        uint32_t source = 0;  /**< a link whose path spells the node's names */
        int32_t lastLink = -1;
        bool mixedParts = false;
    };

    //==============================================================================
    // The table of children: open addressing, at most half full, each slot holding a
    // node (or the top, which is no one's child, for an empty slot). A node is found under
    // its parent and the first of its names.

    /** The hash of a child, over its parent and its name's bytes under the tree's own key:
        two different children share a hash only by a chance of at most the name's length
        in 2^61, whatever names a listing chooses.
    */
    uint64_t hashOf (Node parent, std::string_view name) const { return keyedHash.of (name, (uint64_t) parent + 1); }

    /** The first name of a node's own chain of names. */
    std::string_view firstNameOf (Node node) const
    {
        auto& data = nodes[node];
        return nameOf (data.source, nodes[data.parent].depth);
    }

    /** The slot that holds the child, or the empty slot where it would go. */
    size_t findSlot (Node parent, std::string_view name) const
    {
        const auto mask = slots.size() - 1;

        for (auto slot = (size_t) hashOf (parent, name) & mask;; slot = (slot + 1) & mask)
        {
            auto node = slots[slot];

            if (node == root || (nodes[node].parent == parent && firstNameOf (node) == name))
                return slot;
        }
    }

    std::string_view nameOf (uint32_t link, uint32_t index) const
    {
        auto first = firstName[link];
        size_t start = index == 0 ? 0 : (size_t) nameEnds[first + index - 1] + 1;
        return std::string_view (links[link].path).substr (start, nameEnds[first + index] - start);
    }

    uint32_t namesIn (uint32_t link) const { return firstName[link + 1] - firstName[link]; }

    /** Makes a node of a place that lies inside a node's chain of names. */
    Node split (const Place& place)
    {
        auto lower = place.node;
        auto upper = (Node) nodes.size();
        NodeData data;
        data.parent = nodes[lower].parent;
        data.depth = nodes[lower].depth - place.up;
        data.source = nodes[lower].source;

        auto slotOfLower = findSlot (data.parent, firstNameOf (lower));
        nodes.push_back (data);
        nodes[lower].parent = upper;
        slots[slotOfLower] = upper;
        slots[findSlot (upper, firstNameOf (lower))] = lower;
        return upper;
    }

    /** The node of a link's path, made when it is not there yet. */
    Node insert (uint32_t link)
    {
        Place place;
        auto names = namesIn (link);

        for (uint32_t index = 0; index < names; ++index)
        {
            auto name = nameOf (link, index);
            auto next = child (place, name);

            if (next.below == 0)
            {
                place = next;
                continue;
            }

            auto from = isNode (place) ? place.node : split (place);
            auto leaf = (Node) nodes.size();
            NodeData data;
            data.parent = from;
            data.depth = names;
            data.source = link;
            auto slot = findSlot (from, name);
            nodes.push_back (data);
            slots[slot] = leaf;
            return leaf;
        }

        return isNode (place) ? place.node : split (place);
    }

    const std::vector<PathListing::Link>& links;
    const KeyedHash keyedHash;
    std::vector<uint32_t> firstName;   /**< each link's first entry in nameEnds */
    std::vector<uint16_t> nameEnds;    /**< where each name of each link's path ends */
    std::vector<NodeData> nodes;
    std::vector<Node> slots;
    std::vector<Node> nodeOfLink;
};

} // namespace payload::detail
