#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Colours of the log, 0x00BBGGRR.
namespace LogColor {
constexpr quint32 Black = 0x000000;
constexpr quint32 Maroon = 0x000080;
constexpr quint32 Green = 0x008000;
constexpr quint32 Navy = 0x800000;
constexpr quint32 Purple = 0x800080;
constexpr quint32 Red = 0x0000FF;
constexpr quint32 Blue = 0xFF0000;
constexpr quint32 Fuchsia = 0xFF00FF;
} // namespace LogColor

// One coloured piece of a log line.
struct TColStrRec {
    quint32 Color = LogColor::Black;
    QString Text;
    bool operator==(const TColStrRec&) const = default;
};

// One line of the log tree.
struct TLogNode {
    TLogNode* Parent = nullptr;
    std::vector<std::unique_ptr<TLogNode>> Children;
    QString Text;     // plain text
    int ImageIndex = -1;
    bool HasSegments = false;
    QList<TColStrRec> Segments;

    int Level() const {
        int depth = 0;
        for (const TLogNode* p = Parent; p; p = p->Parent) ++depth;
        return depth;
    }
};

// The log's lines as a tree, independent of any widget. A view observes it.
class TLogModel {
public:
    struct Observer {
        std::function<void()> Reset;                   // all lines removed or replaced
        std::function<void(TLogNode*)> NodeAdded;      // node is already linked to its parent
        std::function<void(TLogNode*)> NodeChanged;    // text or segments changed
    };

    TLogModel() = default;
    TLogModel(const TLogModel&) = delete;
    TLogModel& operator=(const TLogModel&) = delete;

    void Clear();
    // Adds a node as the last child of parent (top level when parent is null).
    TLogNode* AddNode(TLogNode* parent);
    void NotifyChanged(TLogNode* node);
    // Begin/end of a bulk change (load): observers get one Reset at the end.
    void BeginUpdate() { ++m_updating; }
    void EndUpdate();

    const std::vector<std::unique_ptr<TLogNode>>& Roots() const { return m_roots; }
    // Every node, parent before children, children in order.
    std::vector<const TLogNode*> NodesInOrder() const;
    int NodeCount() const;

    void SetObserver(Observer observer) { m_observer = std::move(observer); }

private:
    std::vector<std::unique_ptr<TLogNode>> m_roots;
    Observer m_observer;
    int m_updating = 0;
};
