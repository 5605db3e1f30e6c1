-- The production database ("Prod.mdb"): what a production run produces for a shop number
-- (parts, frames, used plates, accessories, cutouts, created files) and the plate stock.
--
-- Column order is binding: record sets bind in this order. Yes/No columns are INTEGER 0/1.
-- Sheet_Data, Sheets, Jobs and Orders are not here: the jobs file is attached beside this one.

CREATE TABLE Parts_Data (
    Length INTEGER,
    Width INTEGER,
    ShopNo INTEGER,
    RowID INTEGER,
    LfdNr INTEGER,
    IdxBRN INTEGER,
    PlateID INTEGER,
    NestSeq INTEGER,
    Tag1 TEXT,
    Tag2 TEXT,
    Tag3 TEXT,
    Tag4 TEXT,
    Tag5 TEXT,
    Tag6 TEXT,
    Tag7 TEXT,
    Tag8 TEXT,
    Tag9 TEXT,
    Tag10 TEXT,
    Tag11 TEXT,
    Tag12 TEXT,
    Assembly TEXT,
    Assembly2 TEXT,
    Barcode TEXT,
    MachineID INTEGER,
    MaterialID INTEGER,
    PartType INTEGER,
    Pieces INTEGER,
    Orientation REAL,
    Flipped INTEGER,
    NestParam TEXT
);
CREATE INDEX Parts_Data_ShopNo ON Parts_Data (ShopNo);
CREATE INDEX Parts_Data_RowID ON Parts_Data (RowID);

CREATE TABLE Frames_Data (
    Amount INTEGER,
    Length INTEGER,
    CutLength INTEGER,
    Width INTEGER,
    CutWidth INTEGER,
    FrameID INTEGER,
    PartType INTEGER,
    Special INTEGER,
    Corners INTEGER,
    ShopNo INTEGER,
    RowID INTEGER,
    ConnectionNo INTEGER
);
CREATE INDEX Frames_Data_ShopNo ON Frames_Data (ShopNo);

CREATE TABLE Plates_Data (
    MaterialID INTEGER,
    Thickness REAL,
    Length INTEGER,
    CutLength INTEGER,
    Width INTEGER,
    CutWidth INTEGER,
    Amount INTEGER,
    NumNested INTEGER,
    ShopNo INTEGER,
    PlateNo INTEGER,
    PlateID INTEGER PRIMARY KEY,
    Utilization REAL
);
CREATE INDEX Plates_Data_ShopNo ON Plates_Data (ShopNo);

-- The plate stock.
CREATE TABLE Plates (
    MaterialID INTEGER,
    Thickness REAL,
    Length INTEGER,
    Width INTEGER,
    Amount INTEGER
);
CREATE INDEX Plates_Material ON Plates (MaterialID, Thickness);

CREATE TABLE Accessory_Data (
    ShopNo INTEGER,
    RowID INTEGER,
    AccessID INTEGER,
    Quantity REAL
);
CREATE INDEX Accessory_Data_ShopNo ON Accessory_Data (ShopNo);

CREATE TABLE Cutout_Data (
    RowID INTEGER,
    CutoutType INTEGER,
    Size1 INTEGER,
    Size2 INTEGER,
    MaterialID INTEGER,
    ShopNo INTEGER,
    ShapeName TEXT
);
CREATE INDEX Cutout_Data_ShopNo ON Cutout_Data (ShopNo);

-- Files a run created; FilePath is compared exactly (file names are case-sensitive here).
CREATE TABLE ExtFiles (
    ShopNo INTEGER,
    FilePath TEXT,
    FileType INTEGER,
    FileID INTEGER PRIMARY KEY
);
CREATE INDEX ExtFiles_ShopNo ON ExtFiles (ShopNo);

-- Cleaned with the other tables of a shop number; nothing here writes it yet.
CREATE TABLE Aux_Data (
    ShopNo INTEGER
);
CREATE INDEX Aux_Data_ShopNo ON Aux_Data (ShopNo);
