-- A synced library as its first schema ("v1") left it, with rows in the
-- tables the later migrations change or must keep.
CREATE TABLE "__migrations" (identifier TEXT NOT NULL PRIMARY KEY);
CREATE TABLE note (
  id TEXT NOT NULL PRIMARY KEY,
  relPath TEXT NOT NULL,
  title TEXT NOT NULL,
  preview TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL,
  createdAt DOUBLE NOT NULL,
  modifiedAt DOUBLE NOT NULL,
  contentHash TEXT NOT NULL,
  isTrashed BOOLEAN NOT NULL DEFAULT 0,
  isLocked BOOLEAN NOT NULL DEFAULT 0,
  baseBody TEXT,
  baseHash TEXT,
  systemFields BLOB,
  needsUpload BOOLEAN NOT NULL DEFAULT 0
);
CREATE INDEX note_on_modifiedAt ON note(modifiedAt);
CREATE INDEX note_on_needsUpload ON note(needsUpload);
CREATE TABLE noteMeta (
  noteID TEXT NOT NULL PRIMARY KEY,
  pinned BOOLEAN NOT NULL DEFAULT 0,
  favorite BOOLEAN NOT NULL DEFAULT 0,
  pinnedModifiedAt DOUBLE NOT NULL,
  favoriteModifiedAt DOUBLE NOT NULL,
  systemFields BLOB,
  needsUpload BOOLEAN NOT NULL DEFAULT 0
);
CREATE TABLE setting (
  key TEXT NOT NULL PRIMARY KEY,
  value TEXT NOT NULL,
  modifiedAt DOUBLE NOT NULL,
  systemFields BLOB,
  needsUpload BOOLEAN NOT NULL DEFAULT 0
);
CREATE TABLE syncState (
  key TEXT NOT NULL PRIMARY KEY,
  blob BLOB
);
CREATE TABLE noteVersion (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  noteID TEXT NOT NULL,
  body TEXT NOT NULL,
  savedAt DOUBLE NOT NULL
);
CREATE INDEX noteVersion_on_noteID ON noteVersion(noteID);
CREATE TABLE pendingDelete (
  recordName TEXT NOT NULL PRIMARY KEY,
  systemFields BLOB
);
CREATE TABLE mirrorFile (
  noteID TEXT NOT NULL PRIMARY KEY,
  relPath TEXT NOT NULL UNIQUE,
  fileID INTEGER,
  mtime DOUBLE NOT NULL,
  size INTEGER NOT NULL,
  hash TEXT NOT NULL
);
CREATE VIRTUAL TABLE "noteSearch" USING fts5(title, body, tokenize='unicode61 remove_diacritics 2', content='note');
CREATE TRIGGER "__noteSearch_ai" AFTER INSERT ON "note" BEGIN INSERT INTO "noteSearch"(rowid, "title", "body") VALUES (new.rowid, new."title", new."body"); END;
CREATE TRIGGER "__noteSearch_ad" AFTER DELETE ON "note" BEGIN INSERT INTO "noteSearch"("noteSearch", rowid, "title", "body") VALUES ('delete', old.rowid, old."title", old."body"); END;
CREATE TRIGGER "__noteSearch_au" AFTER UPDATE ON "note" WHEN old."title" IS NOT new."title" OR old."body" IS NOT new."body" BEGIN INSERT INTO "noteSearch"("noteSearch", rowid, "title", "body") VALUES ('delete', old.rowid, old."title", old."body"); INSERT INTO "noteSearch"(rowid, "title", "body") VALUES (new.rowid, new."title", new."body"); END;
INSERT INTO "__migrations" (identifier) VALUES ('v1');
INSERT INTO note (id, relPath, title, preview, body, createdAt, modifiedAt, contentHash, isTrashed, isLocked, baseBody, baseHash, systemFields, needsUpload)
  VALUES ('A1B2C3D4-0000-4000-8000-000000000001', 'Pantry.md', 'Pantry', 'Flour and rice', '# Pantry' || char(10) || 'Flour and rice',
          1700000000.5, 1700000100.25, '5d0b1d2f3c6a5d0b1d2f3c6a5d0b1d2f3c6a5d0b1d2f3c6a5d0b1d2f3c6a5d0b', 0, 0,
          '# Pantry' || char(10) || 'Flour', 'abc', x'62706c6973743030', 0);
INSERT INTO note (id, relPath, title, body, createdAt, modifiedAt, contentHash, isTrashed, needsUpload)
  VALUES ('A1B2C3D4-0000-4000-8000-000000000002', 'Work/Plan.md', 'Plan', 'Plan body', 1700000200, 1700000300,
          'e1f2e1f2e1f2e1f2e1f2e1f2e1f2e1f2e1f2e1f2e1f2e1f2e1f2e1f2e1f2e1f2', 1, 1);
INSERT INTO noteMeta VALUES ('A1B2C3D4-0000-4000-8000-000000000001', 1, 0, 1700000000, 0, x'0102', 1);
INSERT INTO noteVersion (noteID, body, savedAt) VALUES ('A1B2C3D4-0000-4000-8000-000000000001', '# Pantry', 1699990000);
INSERT INTO noteVersion (noteID, body, savedAt)
  VALUES ('A1B2C3D4-0000-4000-8000-000000000001', '# Pantry' || char(10) || 'Flour', 1699995000);
INSERT INTO pendingDelete VALUES ('Note:0C0D6A4E-6E1B-4E7B-9C43-6E2A2B1A9F10', x'00ff');
INSERT INTO pendingDelete VALUES ('NoteMeta:0C0D6A4E-6E1B-4E7B-9C43-6E2A2B1A9F10', NULL);
