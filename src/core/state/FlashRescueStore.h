#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// The settings an ESC had before a flash that did not end with them written
// back, kept on disk until a later flash of the same ESC writes them back.
//
// A file is found by what identifies the ESC, not by the port it was on: a
// USB adapter that is plugged in again often comes back under another device
// name (ttyUSB0, then ttyUSB1). Each file carries the interface kind, the ESC
// number, the MCU signature, the layout and the name of the settings it
// keeps; its file name holds the kind, the port and the ESC number, so that
// runs on other ports never overwrite it. Files of older releases
// ("<port>_ESC<n>.cfg", the image alone) are still read, by port name.
class TFlashRescueStore {
public:
    // What the program knows of the ESC before it reads any settings.
    struct TIdentity {
        quint8 Kind = 0; // the interface kind (12, 13, 14)
        int Esc = 0;     // the ESC number on that interface
        quint32 Signature = 0;
        QString Port;
    };

    // One file of kept settings.
    struct TEntry {
        QString File;
        QString Port;   // where the settings were read
        QString Name;   // the ESC name they carry
        QString Layout; // their layout
        QString Saved;  // when they were kept (ISO date and time)
        QByteArray Image;
        // The file is of an older release and was found by its port name.
        bool ByPortName = false;
    };

    // folder empty: "Settings/FlashRescue/" of the program.
    explicit TFlashRescueStore(QString folder = QString());

    QString Folder() const { return m_folder; }
    // The file the settings of this ESC on this port go into.
    QString FileFor(const TIdentity& id) const;
    // The file an older release kept them in.
    QString LegacyFileFor(const TIdentity& id) const;

    // Keeps a plain 192-byte settings image.
    bool Store(const TIdentity& id, const QByteArray& image, QString* error = nullptr);
    // Removes this ESC's file on this port (new and old name) and, when
    // given, the file whose settings were written back.
    void Drop(const TIdentity& id, const QString& usedFile = QString());

    // The kept settings that may belong to this ESC when it gets firmware of
    // the given layout: its own file on this port when that fits; else every
    // file of another port that fits (the same kind, ESC number, signature
    // and layout); else an older release's file of this port whose layout
    // fits. More than one entry means the caller has to ask which.
    QList<TEntry> Find(const TIdentity& id, const QString& layout) const;

    // The kept settings to offer back to this ESC (a plain image; empty
    // when none fit). namedFile, when given, is taken instead of a search
    // (its layout must fit). When several fit, the file dialog of the prompt
    // seam asks which; without an answer the flow stops (AbortWithError)
    // with the list and advice, before anything is written. usedFile gets
    // the file taken.
    QByteArray Take(const TIdentity& id, const QString& layout, const QString& namedFile,
                    const QString& escLabel, const QString& advice, QString& usedFile) const;

    // Reads one file (for a file the user names). False with the reason.
    static bool Load(const QString& file, TEntry& entry, QString* error = nullptr);
    // One line per entry, for a question or an error message.
    static QString Describe(const TEntry& entry);

private:
    QString m_folder;
};
