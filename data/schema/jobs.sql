-- The jobs database ("Jobs.mdb"): jobs, their sheets and sheet rows, the sheet locks that the
-- workstations share, the id counters and the orders.
--
-- Column order is binding: record sets bind in this order and "SELECT *" is read by position.
-- Yes/No columns are INTEGER 0/1; dates are stored as "yyyy-MM-dd HH:mm:ss" text.
-- Identifiers (JobID, SheetID, RowID) always come from the UniqueIDs counters, so they are
-- plain columns with a unique index, never INTEGER PRIMARY KEY.

CREATE TABLE Jobs (
    JobID INTEGER NOT NULL CHECK (JobID > 0),
    Job_Title TEXT COLLATE NOCASE NOT NULL CHECK (trim(Job_Title) <> '' AND Job_Title NOT LIKE '%::%'),
    Created DATETIME,
    Modified DATETIME,
    Sheets INTEGER,
    Bemerkung TEXT,
    AufmassID INTEGER,
    Kunde1 TEXT,
    Kunde2 TEXT,
    Kunde3 TEXT,
    Kunde_PLZ TEXT,
    Kunde_Ort TEXT,
    Kunde_Strasse TEXT,
    Kunde_Telefon TEXT,
    Kunde_FAX TEXT,
    Liefer1 TEXT,
    Liefer2 TEXT,
    Liefer3 TEXT,
    Liefer_PLZ TEXT,
    Liefer_Ort TEXT,
    Liefer_Strasse TEXT,
    qmKanal REAL,
    qmForm REAL,
    Aka TEXT,
    Offen INTEGER,
    Stueckpreise TEXT,
    Signature INTEGER,
    Liefer_Telefon TEXT,
    Liefer_FAX TEXT,
    Firma TEXT,
    LfdNr INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX Jobs_JobID ON Jobs (JobID);

CREATE TABLE Sheets (
    JobID INTEGER NOT NULL CHECK (JobID > 0),
    SheetID INTEGER NOT NULL CHECK (SheetID > 0),
    Sheet_Title TEXT COLLATE NOCASE,
    DruckStufeID INTEGER,
    DichtheitsklassenID INTEGER,
    MaterialID INTEGER,
    LeitblechID INTEGER,
    IsLocked INTEGER,
    Zeichnung TEXT,
    Bearbeiter TEXT,
    Liefertermin DATETIME,
    Ausfuehrung TEXT,
    qmForm REAL,
    qmKanal REAL,
    Anlage TEXT,
    Stat INTEGER,
    Bearbeitet DATETIME,
    Ref TEXT,
    Signature INTEGER,
    Firma TEXT
);
CREATE UNIQUE INDEX Sheets_SheetID ON Sheets (SheetID);
CREATE INDEX Sheets_JobID ON Sheets (JobID);

CREATE TABLE Sheet_Data (
    "Order" INTEGER,
    TeileID INTEGER,
    Label TEXT,
    Amount INTEGER,
    V1ID TEXT,
    V2ID TEXT,
    V3ID TEXT,
    Thickness REAL,
    M1 TEXT,
    M2 TEXT,
    M3 TEXT,
    M4 TEXT,
    M5 TEXT,
    M6 TEXT,
    M7 TEXT,
    M8 TEXT,
    M9 TEXT,
    M10 TEXT,
    M11 TEXT,
    M12 TEXT,
    M13 TEXT,
    M14 TEXT,
    Comments TEXT,
    Area REAL,
    Units TEXT,
    IsolierID INTEGER,
    Status INTEGER,
    Type INTEGER,
    AbrechTyp INTEGER,
    GroessteSeite REAL,
    Aux1 INTEGER,
    Aux2 REAL,
    Aux3 TEXT,
    Category TEXT,
    SheetID INTEGER NOT NULL CHECK (SheetID > 0),
    RowID INTEGER NOT NULL CHECK (RowID > 0),
    Cutouts TEXT,
    Fertigungsart INTEGER,
    Bug1 INTEGER,
    Bug2 INTEGER,
    Bug3 INTEGER,
    TagA TEXT,
    TagB TEXT,
    TagC TEXT,
    TagD TEXT,
    SumType INTEGER,
    Params TEXT,
    ErrMsg TEXT,
    AbrechGruppe INTEGER,
    LfdPos INTEGER
);
CREATE UNIQUE INDEX Sheet_Data_RowID ON Sheet_Data (RowID);
CREATE INDEX Sheet_Data_SheetID ON Sheet_Data (SheetID, RowID);

-- One row per sheet that a workstation has open; the unique index makes taking a lock atomic.
CREATE TABLE Locks (
    HWID TEXT NOT NULL,
    "User" TEXT,
    SheetID INTEGER NOT NULL
);
CREATE UNIQUE INDEX Locks_SheetID ON Locks (SheetID);
CREATE INDEX Locks_HWID ON Locks (HWID);

-- The counters: exactly one row. A NULL counter stands for its start value.
CREATE TABLE UniqueIDs (
    JobID INTEGER,
    SheetID INTEGER,
    RowID INTEGER,
    InvoiceNo INTEGER,
    CompanyID INTEGER,
    AliasNo INTEGER,
    ShopNo INTEGER,
    OrderNo INTEGER,
    LockID INTEGER
);
INSERT INTO UniqueIDs DEFAULT VALUES;
-- engine: file
CREATE TRIGGER UniqueIDs_OneRow BEFORE INSERT ON UniqueIDs
WHEN (SELECT count(*) FROM UniqueIDs) > 0
BEGIN
    SELECT RAISE(ABORT, 'UniqueIDs holds exactly one row');
END;
-- engine: server
CREATE UNIQUE INDEX UniqueIDs_OneRow ON UniqueIDs ((true));

-- The sheets an order (shop number) covers; one row per sheet.
CREATE TABLE Orders (
    OrderNumber INTEGER,
    JobID INTEGER,
    SheetID INTEGER,
    "When" DATETIME,
    Info TEXT,
    Scanned_When DATETIME,
    Scan_Status INTEGER,
    Completed INTEGER
);
CREATE INDEX Orders_OrderNumber ON Orders (OrderNumber);
CREATE INDEX Orders_SheetID ON Orders (SheetID);
