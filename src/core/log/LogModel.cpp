/*
 * Keeps the log tree in owning unique_ptrs and reports each change to a single observer. While
 * BeginUpdate calls outnumber EndUpdate calls, Clear, AddNode and NotifyChanged report nothing.
 * The EndUpdate that brings the count back to zero sends one Reset instead.
 */
#include "core/log/LogModel.h"

void TLogModel::Clear() {
    // Destroys every node, so any TLogNode pointer held elsewhere dangles from here on.
    m_roots.clear();
    if (m_updating == 0 && m_observer.Reset) m_observer.Reset();
}

TLogNode* TLogModel::AddNode(TLogNode* parent) {
    auto node = std::make_unique<TLogNode>();
    node->Parent = parent;
    TLogNode* raw = node.get();
    if (parent)
        parent->Children.push_back(std::move(node));
    else
        m_roots.push_back(std::move(node));
    if (m_updating == 0 && m_observer.NodeAdded) m_observer.NodeAdded(raw);
    return raw;
}

void TLogModel::NotifyChanged(TLogNode* node) {
    if (m_updating == 0 && m_observer.NodeChanged) m_observer.NodeChanged(node);
}

void TLogModel::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored, which keeps the counter from going
    // negative.
    if (m_updating > 0 && --m_updating == 0 && m_observer.Reset) m_observer.Reset();
}

namespace {
// Pre-order recursion: a node is listed before its children, which are listed in insertion order.
void collect(const TLogNode* node, std::vector<const TLogNode*>& out) {
    out.push_back(node);
    for (const auto& child : node->Children) collect(child.get(), out);
}
} // namespace

std::vector<const TLogNode*> TLogModel::NodesInOrder() const {
    std::vector<const TLogNode*> out;
    for (const auto& root : m_roots) collect(root.get(), out);
    return out;
}

// Builds the full list only to count it, so the cost grows with the size of the tree.
int TLogModel::NodeCount() const { return int(NodesInOrder().size()); }
