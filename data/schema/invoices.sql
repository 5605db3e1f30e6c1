-- Invoice database: one Invoices row per invoiced sheet (the main row carries the header) and
-- the invoice positions.
CREATE TABLE Invoices (
  InvoiceNo INTEGER,
  SheetID INTEGER,
  Invoice_Date TIMESTAMP,
  GesamtRabatt_Prozent REAL DEFAULT 0,
  MwSt_Prozent REAL DEFAULT 0,
  GesamtRabatt REAL DEFAULT 0,
  GesamtBetrag REAL DEFAULT 0,
  MwSt_Betrag REAL DEFAULT 0,
  RechnungsBetrag REAL DEFAULT 0,
  Bemerkung VARCHAR(255) COLLATE NOCASE,
  LieferKondition VARCHAR(255) COLLATE NOCASE,
  VersandKosten REAL DEFAULT 0,
  ZahlungsKondition VARCHAR(255) COLLATE NOCASE,
  Inv_Status INTEGER DEFAULT 0,
  MainRecord BOOLEAN DEFAULT 0
);
CREATE INDEX Invoices_InvoiceNo ON Invoices (InvoiceNo);

CREATE TABLE Invoice_Data (
  InvoiceNo INTEGER,
  Position VARCHAR(255) COLLATE NOCASE,
  Beschreibung VARCHAR(255) COLLATE NOCASE,
  Menge REAL DEFAULT 0,
  Rabatt_Prozent REAL DEFAULT 0,
  Einheit VARCHAR(255) COLLATE NOCASE,
  Einzelpreis REAL DEFAULT 0,
  Gesamtpreis REAL DEFAULT 0,
  ItemID INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE INDEX Invoice_Data_InvoiceNo ON Invoice_Data (InvoiceNo);
