-- Reference schema of the point-of-sale (PAF-ECF) database, for test and demo data.
--
-- The tables and views that the synchronization service reads and writes: the catalogues it
-- imports (clients, operators, waiters, payment methods, installment plans, products with their
-- bar codes, grade variants, references and stock movements, company, accountant), the DAVs and
-- pre-sales it imports and exports, and what the point of sale closes and the service exports
-- (fiscal coupons, Z reductions, card transactions, customer accounts).
--
-- Run it on an empty database created with DEFAULT CHARACTER SET WIN1252. Plain statements, each
-- ended by a semicolon, with no SET TERM, triggers, procedures or generators, so a simple splitter
-- can run it (comments hold no semicolons or quotes). The version table tb_controle is not here:
-- the schema upgrade creates it.
--
-- Every import writes with UPDATE OR INSERT and no MATCHING clause, so the primary key of each
-- table is made only of columns that every such statement on it lists. There are no foreign
-- keys: the imports write items whose product, client or document may arrive later (or never),
-- and nothing here must refuse them.
--
-- Conventions: ENVIADO N not yet exported, S exported (new rows start at N), flags are S or N,
-- money NUMERIC(15,2) (grand totals NUMERIC(18,2)), quantities NUMERIC(15,3), rates
-- NUMERIC(7,2) or NUMERIC(9,4).

-- Fiscal printers (ECF) of the shop. ID_ECF is the number of the printer in the shop, the ECF
-- column of the coupon, Z-reduction and card tables.
CREATE TABLE TB_ECF (
  ID_ECF                      INTEGER NOT NULL,
  NUMERO_SERIE                VARCHAR(20),
  MARCA                       VARCHAR(20),
  MODELO                      VARCHAR(20),
  TIPO                        VARCHAR(10),
  NUMERO_PROPRIETARIOS        INTEGER,
  MF_ADICIONAL                CHAR(1),
  FIRMWARE_VERSAO             VARCHAR(10),
  FIRMWARE_DTHRINSTALACAO     TIMESTAMP,
  CODIGO_NACIONAL_ECF         VARCHAR(6),
  CONSTRAINT PK_TB_ECF PRIMARY KEY (ID_ECF)
);

-- ---------------------------------------------------------------------------------------------
-- Registers imported from the back office
-- ---------------------------------------------------------------------------------------------

CREATE TABLE TB_EMPRESA (
  CNPJ                        VARCHAR(20) NOT NULL,
  RAZAO_SOCIAL                VARCHAR(60),
  NOME_FANTASIA               VARCHAR(60),
  PERFIL_FISCAL               CHAR(1),
  TIPO_ATIVIDADE              CHAR(1),
  INSCR_ESTADUAL              VARCHAR(20),
  INSCR_MUNICIPAL             VARCHAR(20),
  SUFRAMA                     VARCHAR(12),
  ENDERECO                    VARCHAR(60),
  NUMERO                      VARCHAR(10),
  COMPLEMENTO                 VARCHAR(60),
  BAIRRO                      VARCHAR(60),
  CIDADE                      VARCHAR(60),
  UF                          CHAR(2),
  CEP                         VARCHAR(10),
  CONTATO                     VARCHAR(60),
  FONE                        VARCHAR(20),
  EMAIL                       VARCHAR(100),
  PROGRAMA_CREDITO_DF         CHAR(1),
  CRT                         SMALLINT,
  CONSTRAINT PK_TB_EMPRESA PRIMARY KEY (CNPJ)
);

CREATE TABLE TB_CONTADOR (
  ID_CONTADOR                 INTEGER NOT NULL,
  NOME                        VARCHAR(60),
  CRC                         VARCHAR(20),
  CPF                         VARCHAR(20),
  CNPJ                        VARCHAR(20),
  ENDERECO                    VARCHAR(60),
  NUMERO                      VARCHAR(10),
  COMPLEMENTO                 VARCHAR(60),
  BAIRRO                      VARCHAR(60),
  CIDADE                      VARCHAR(60),
  UF                          CHAR(2),
  CEP                         VARCHAR(10),
  FONE                        VARCHAR(20),
  EMAIL                       VARCHAR(100),
  CONSTRAINT PK_TB_CONTADOR PRIMARY KEY (ID_CONTADOR)
);

-- Operators of the point of sale. TIPO: O operator, V salesperson, S supervisor.
CREATE TABLE TB_USUARIO (
  ID_USUARIO                  INTEGER NOT NULL,
  TIPO                        CHAR(1),
  NOME                        VARCHAR(50),
  SENHA                       VARCHAR(40),
  ATIVO                       CHAR(1) DEFAULT 'S',
  CONSTRAINT PK_TB_USUARIO PRIMARY KEY (ID_USUARIO)
);

-- Waiters of the restaurant module.
CREATE TABLE TB_GARCOM (
  ID_GARCOM                   INTEGER NOT NULL,
  NOME                        VARCHAR(50),
  SENHA                       VARCHAR(40),
  PODE_CANCELAR               CHAR(1),
  PODE_TRANSFERIR             CHAR(1),
  PODE_REIMPRIMIR             CHAR(1),
  CONSTRAINT PK_TB_GARCOM PRIMARY KEY (ID_GARCOM)
);

-- Clients. SITUACAO: L free to buy, B blocked.
CREATE TABLE TB_CLIENTE (
  ID_CLIENTE                  INTEGER NOT NULL,
  SITUACAO                    CHAR(1),
  NOME                        VARCHAR(50),
  VL_LIMITE                   NUMERIC(15,2) DEFAULT 0,
  TIPO_PESSOA                 CHAR(1),
  CPF_CNPJ                    VARCHAR(20),
  TELEFONE                    VARCHAR(15),
  ENDERECO                    VARCHAR(60),
  COMPLEMENTO                 VARCHAR(60),
  BAIRRO                      VARCHAR(60),
  CIDADE                      VARCHAR(60),
  UF                          CHAR(2),
  CEP                         VARCHAR(10),
  DT_ALTERACAO                TIMESTAMP,
  OBSERVACAO                  VARCHAR(500),
  CONSTRAINT PK_TB_CLIENTE PRIMARY KEY (ID_CLIENTE)
);

-- Payment methods. Codes 0 and 1 belong to the point of sale itself.
CREATE TABLE TB_FINALIZADORA (
  ID_FINALIZADORA             INTEGER NOT NULL,
  TIPO                        INTEGER,
  DESCRICAO                   VARCHAR(50),
  ABRIR_GAVETA                CHAR(1),
  SOLICITAR_SUPERVISOR        CHAR(1),
  SOLICITAR_TEF               CHAR(1),
  PERMITIR_TROCO              CHAR(1),
  VL_MAXIMO_TROCO             NUMERIC(15,2) DEFAULT 0,
  SOLICITAR_CLIENTE           CHAR(1),
  ID_PGTO_NFCE                INTEGER,
  ID_PGTO_SAT                 INTEGER,
  CONSTRAINT PK_TB_FINALIZADORA PRIMARY KEY (ID_FINALIZADORA)
);

-- Installment plans.
CREATE TABLE TB_PARCELAMENTO (
  ID_PARCELAMENTO             INTEGER NOT NULL,
  DESCRICAO                   VARCHAR(50),
  PRIMEIRA_AVISTA             CHAR(1),
  DIFERENCA_1PARCELA          CHAR(1),
  QT_PARCELA                  INTEGER,
  INTERVALO                   INTEGER,
  CONSTRAINT PK_TB_PARCELAMENTO PRIMARY KEY (ID_PARCELAMENTO)
);

-- ---------------------------------------------------------------------------------------------
-- Products
-- ---------------------------------------------------------------------------------------------

-- ALIQUOTA_TIPO is the two-character tax type (T or S followed by a blank, FF, II, NN), and
-- ALIQUOTA_VALOR is the rate for types T and S. A product written without a stock figure
-- starts with stock 0.
CREATE TABLE TB_PRODUTO (
  ID_PRODUTO                  INTEGER NOT NULL,
  ATIVO                       CHAR(1) DEFAULT 'S',
  DESCRICAO                   VARCHAR(120),
  DEPARTAMENTO                INTEGER,
  SECAO                       INTEGER,
  UNIDADE                     VARCHAR(6),
  VL_UNITARIO                 NUMERIC(15,2) DEFAULT 0,
  ALIQUOTA_TIPO               CHAR(2),
  ALIQUOTA_VALOR              NUMERIC(7,2) DEFAULT 0,
  TIPO_PRODUCAO               CHAR(1),
  TIPO_ARREDONDAMENTO         CHAR(1),
  BALANCA                     CHAR(1),
  PESADO                      CHAR(1),
  UTILIZA_3DECIMAIS           CHAR(1),
  PRODUTO_COMPOSTO            CHAR(1),
  CST                         VARCHAR(4),
  NCM                         VARCHAR(10),
  LOCALIZACAO                 VARCHAR(50),
  REFERENCIA                  VARCHAR(50),
  QT_ESTOQUE                  NUMERIC(15,3) DEFAULT 0,
  DT_ALTERACAO                TIMESTAMP,
  ALIQ_APROX_IMPOSTOS         NUMERIC(7,2),
  DESCRICAO_DEPARTAMENTO      VARCHAR(60),
  DESCRICAO_SECAO             VARCHAR(60),
  IMPRIME_COZINHA             CHAR(1),
  IMPRIME_COPA                CHAR(1),
  IMPRIME_PIZZARIA            CHAR(1),
  PIS_CST                     VARCHAR(4),
  PIS_BC                      NUMERIC(15,2),
  PIS_ALIQ                    NUMERIC(9,4),
  COFINS_CST                  VARCHAR(4),
  COFINS_BC                   NUMERIC(15,2),
  COFINS_ALIQ                 NUMERIC(9,4),
  ORIGEM                      SMALLINT,
  CFOP                        INTEGER,
  CSOSN                       VARCHAR(4),
  GAS_PGLP                    NUMERIC(9,4),
  GAS_PGNN                    NUMERIC(9,4),
  GAS_PGNI                    NUMERIC(9,4),
  GAS_VPART                   NUMERIC(15,2),
  TRIB_GTIN                   VARCHAR(14),
  TRIB_UNID                   VARCHAR(6),
  TRIB_QT                     NUMERIC(15,4),
  CONSTRAINT PK_TB_PRODUTO PRIMARY KEY (ID_PRODUTO)
);

-- Bar codes of a product. The point of sale looks products up by EAN.
CREATE TABLE TB_PRODUTO_EAN (
  ID_PRODUTO                  INTEGER NOT NULL,
  EAN                         VARCHAR(20) NOT NULL,
  UNIDADE                     VARCHAR(6),
  MULTIPLICADOR               INTEGER DEFAULT 1,
  CONSTRAINT PK_TB_PRODUTO_EAN PRIMARY KEY (ID_PRODUTO, EAN)
);

CREATE INDEX IX_TB_PRODUTO_EAN_EAN ON TB_PRODUTO_EAN (EAN);

-- Grade (size and colour) variants of a product, with their stock.
CREATE TABLE TB_PRODUTO_GRADE (
  ID_PRODUTO                  INTEGER NOT NULL,
  ID_GRADE                    INTEGER NOT NULL,
  COR                         VARCHAR(30),
  TAMANHO                     VARCHAR(10),
  QT_ESTOQUE                  NUMERIC(15,3) DEFAULT 0,
  QT_ENTRADAS                 NUMERIC(15,3) DEFAULT 0,
  QT_SAIDAS                   NUMERIC(15,3) DEFAULT 0,
  CONSTRAINT PK_TB_PRODUTO_GRADE PRIMARY KEY (ID_PRODUTO, ID_GRADE)
);

-- Extra references (supplier codes) of a product.
CREATE TABLE TB_PRODUTO_REFERENCIA (
  ID_PRODUTO                  INTEGER NOT NULL,
  REFERENCIA                  VARCHAR(50) NOT NULL,
  CONSTRAINT PK_TB_PRODUTO_REFERENCIA PRIMARY KEY (ID_PRODUTO, REFERENCIA)
);

-- Stock movements, one row each, numbered by the database. The integration inserts them with the
-- CURRENT_TIMESTAMP of the server as DT_CADASTRO; two identical movements written within the same
-- millisecond are still two rows.
CREATE TABLE TB_PRODUTO_MOVIMENTO (
  ID_MOVIMENTO                BIGINT GENERATED BY DEFAULT AS IDENTITY NOT NULL,
  ID_PRODUTO                  INTEGER NOT NULL,
  DT_CADASTRO                 TIMESTAMP NOT NULL,
  TIPO                        VARCHAR(10) NOT NULL,
  QUANTIDADE                  NUMERIC(15,3) NOT NULL,
  OBSERVACAO                  VARCHAR(100),
  CONSTRAINT PK_TB_PRODUTO_MOVIMENTO PRIMARY KEY (ID_MOVIMENTO)
);
CREATE INDEX IX_TB_PRODUTO_MOVIMENTO ON TB_PRODUTO_MOVIMENTO (ID_PRODUTO, DT_CADASTRO);

-- ---------------------------------------------------------------------------------------------
-- DAVs and pre-sales
-- ---------------------------------------------------------------------------------------------

-- DAV. SITUACAO: L open, F closed, C cancelled. When the point of sale closes it, it fills
-- the printer (ID_ECF), COO and CCF of the coupon and the COO of the management report.
CREATE TABLE TB_DAV (
  ID_DAV                      INTEGER NOT NULL,
  SITUACAO                    CHAR(1) DEFAULT 'L' NOT NULL,
  IMPRESSO                    CHAR(1) DEFAULT 'N',
  VL_DESCONTO                 NUMERIC(15,2) DEFAULT 0,
  VL_ACRESCIMO                NUMERIC(15,2) DEFAULT 0,
  VL_TOTAL                    NUMERIC(15,2) DEFAULT 0,
  DT_CADASTRO                 TIMESTAMP,
  ID_CLIENTE                  INTEGER,
  ID_VENDEDOR                 INTEGER,
  OBSERVACOES                 VARCHAR(500),
  ID_ECF                      INTEGER,
  COO_CUPOM                   INTEGER,
  CCF_CUPOM                   INTEGER,
  COO_GERENCIAL               INTEGER,
  ENVIADO                     CHAR(1) DEFAULT 'N' NOT NULL,
  CONSTRAINT PK_TB_DAV PRIMARY KEY (ID_DAV)
);

CREATE INDEX IX_TB_DAV_ENVIADO ON TB_DAV (ENVIADO, SITUACAO);

CREATE TABLE TB_DAV_ITEM (
  ID_DAV                      INTEGER NOT NULL,
  ID_ITEM                     INTEGER NOT NULL,
  ID_PRODUTO                  INTEGER,
  DT_INCLUSAO                 DATE,
  QUANTIDADE                  NUMERIC(15,3) DEFAULT 0,
  UNIDADE                     VARCHAR(6),
  VL_UNITARIO                 NUMERIC(15,2) DEFAULT 0,
  VL_DESCONTO                 NUMERIC(15,2) DEFAULT 0,
  VL_ACRESCIMO                NUMERIC(15,2) DEFAULT 0,
  ALIQUOTA_INDICE             INTEGER DEFAULT 0,
  ALIQUOTA_TIPO               CHAR(2),
  ALIQUOTA_VALOR              NUMERIC(7,2) DEFAULT 0,
  CANCELADO                   CHAR(1) DEFAULT 'N',
  CONSTRAINT PK_TB_DAV_ITEM PRIMARY KEY (ID_DAV, ID_ITEM)
);

-- Pre-sale. SITUACAO: A open, F closed, C cancelled. The point of sale prices its items
-- from the product register and, when it closes it, fills the printer and the COO and CCF of
-- the coupon.
CREATE TABLE TB_PREVENDA (
  ID_PREVENDA                 INTEGER NOT NULL,
  SITUACAO                    CHAR(1) DEFAULT 'A' NOT NULL,
  VL_DESCONTO                 NUMERIC(15,2) DEFAULT 0,
  VL_ACRESCIMO                NUMERIC(15,2) DEFAULT 0,
  DT_CADASTRO                 TIMESTAMP,
  ID_VENDEDOR                 INTEGER,
  ID_CLIENTE                  INTEGER,
  ID_ECF                      INTEGER,
  COO_CUPOM                   INTEGER,
  CCF_CUPOM                   INTEGER,
  ENVIADO                     CHAR(1) DEFAULT 'N' NOT NULL,
  CONSTRAINT PK_TB_PREVENDA PRIMARY KEY (ID_PREVENDA)
);

CREATE INDEX IX_TB_PREVENDA_ENVIADO ON TB_PREVENDA (ENVIADO, SITUACAO);

CREATE TABLE TB_PREVENDA_ITEM (
  ID_PREVENDA                 INTEGER NOT NULL,
  ID_ITEM                     INTEGER NOT NULL,
  ID_PRODUTO                  INTEGER,
  QUANTIDADE                  NUMERIC(15,3) DEFAULT 0,
  VL_DESCONTO                 NUMERIC(15,2) DEFAULT 0,
  VL_ACRESCIMO                NUMERIC(15,2) DEFAULT 0,
  CANCELADO                   CHAR(1) DEFAULT 'N',
  CONSTRAINT PK_TB_PREVENDA_ITEM PRIMARY KEY (ID_PREVENDA, ID_ITEM)
);

-- ---------------------------------------------------------------------------------------------
-- Fiscal coupons
-- ---------------------------------------------------------------------------------------------

-- Fiscal coupon. COO is unique per printer. Items, grade lines, payments and installments of a
-- coupon hang on ECF and DT_EMISSAO. SITUACAO: A open, F finished, C cancelled. CANCELADO: S or N.
-- DFE_* describe the electronic fiscal document (NFC-e or SAT) when there is one.
CREATE TABLE TB_CUPOM (
  ECF                         INTEGER NOT NULL,
  COO                         INTEGER NOT NULL,
  CCF                         INTEGER,
  DT_EMISSAO                  TIMESTAMP NOT NULL,
  SITUACAO                    CHAR(1) DEFAULT 'A' NOT NULL,
  CANCELADO                   CHAR(1) DEFAULT 'N',
  ID_DAV                      INTEGER,
  ID_PREVENDA                 INTEGER,
  ID_CLIENTE                  INTEGER,
  ID_VENDEDOR                 INTEGER,
  ID_OPERADOR                 INTEGER,
  VL_SUBTOTAL                 NUMERIC(15,2) DEFAULT 0,
  VL_DESCONTO                 NUMERIC(15,2) DEFAULT 0,
  VL_ACRESCIMO                NUMERIC(15,2) DEFAULT 0,
  VL_TOTAL                    NUMERIC(15,2) DEFAULT 0,
  VL_PAGO                     NUMERIC(15,2) DEFAULT 0,
  VL_TROCO                    NUMERIC(15,2) DEFAULT 0,
  DFE_MODELO                  INTEGER,
  DFE_NUMERO                  INTEGER,
  DFE_SERIE                   INTEGER,
  DFE_NUM_SERIE_SAT           VARCHAR(20),
  DFE_CHAVE                   VARCHAR(44),
  DFE_XML                     BLOB SUB_TYPE TEXT,
  DFE_STATUS                  INTEGER,
  DFE_STATUS_MSG              VARCHAR(255),
  DFE_PROTOCOLO               VARCHAR(20),
  DFE_DTHRPROTOCOLO           TIMESTAMP,
  ENVIADO                     CHAR(1) DEFAULT 'N' NOT NULL,
  CONSTRAINT PK_TB_CUPOM PRIMARY KEY (ECF, COO)
);

CREATE INDEX IX_TB_CUPOM_EMISSAO ON TB_CUPOM (ECF, DT_EMISSAO);
CREATE INDEX IX_TB_CUPOM_CCF ON TB_CUPOM (ECF, CCF);

CREATE TABLE TB_CUPOM_ITEM (
  ECF                         INTEGER NOT NULL,
  DT_EMISSAO                  TIMESTAMP NOT NULL,
  ID_ITEM                     INTEGER NOT NULL,
  ID_PRODUTO                  INTEGER,
  QUANTIDADE                  NUMERIC(15,3) DEFAULT 0,
  UNIDADE                     VARCHAR(6),
  VL_UNITARIO                 NUMERIC(15,2) DEFAULT 0,
  VL_DESCONTO                 NUMERIC(15,2) DEFAULT 0,
  VL_ACRESCIMO                NUMERIC(15,2) DEFAULT 0,
  VL_TOTAL                    NUMERIC(15,2) DEFAULT 0,
  ALIQUOTA_TIPO               CHAR(2),
  ALIQUOTA_VALOR              NUMERIC(7,2) DEFAULT 0,
  CANCELADO                   CHAR(1) DEFAULT 'N',
  CFOP                        INTEGER,
  CONSTRAINT PK_TB_CUPOM_ITEM PRIMARY KEY (ECF, DT_EMISSAO, ID_ITEM)
);

-- Grade-variant quantities of a coupon item.
CREATE TABLE TB_CUPOM_ITEM_GRADE (
  ECF                         INTEGER NOT NULL,
  DT_EMISSAO                  TIMESTAMP NOT NULL,
  ID_ITEM                     INTEGER NOT NULL,
  ID_GRADE                    INTEGER NOT NULL,
  ID_PRODUTO                  INTEGER,
  QUANTIDADE                  NUMERIC(15,3) DEFAULT 0,
  CONSTRAINT PK_TB_CUPOM_ITEM_GRADE PRIMARY KEY (ECF, DT_EMISSAO, ID_ITEM, ID_GRADE)
);

-- Payments of a coupon, one row per payment (one method may pay twice, e.g. two cards).
CREATE TABLE TB_CUPOM_FINALIZADORA (
  ECF                         INTEGER NOT NULL,
  DT_EMISSAO                  TIMESTAMP NOT NULL,
  SEQUENCIA                   INTEGER NOT NULL,
  ID_FINALIZADORA             INTEGER,
  VL_PAGO                     NUMERIC(15,2) DEFAULT 0,
  VL_TROCO                    NUMERIC(15,2) DEFAULT 0,
  CONSTRAINT PK_TB_CUPOM_FINALIZADORA PRIMARY KEY (ECF, DT_EMISSAO, SEQUENCIA)
);

-- Installments of a coupon paid on credit.
CREATE TABLE TB_CUPOM_PARCELA (
  ECF                         INTEGER NOT NULL,
  DT_EMISSAO                  TIMESTAMP NOT NULL,
  NUMERO                      INTEGER NOT NULL,
  DT_VENCIMENTO               DATE,
  VL_PARCELA                  NUMERIC(15,2) DEFAULT 0,
  CONSTRAINT PK_TB_CUPOM_PARCELA PRIMARY KEY (ECF, DT_EMISSAO, NUMERO)
);

-- Card (TEF) transactions, identified by printer and NSU. CUPOM_VINCULADO is the COO of the
-- coupon the transaction paid.
CREATE TABLE TB_CUPOM_CARTAO (
  ECF                         INTEGER NOT NULL,
  NSU_TRANSACAO               VARCHAR(50) NOT NULL,
  DT_TRANSACAO                TIMESTAMP,
  VL_PAGO                     NUMERIC(15,2) DEFAULT 0,
  TIPO                        VARCHAR(20),
  REDE                        VARCHAR(30),
  ADMINISTRADORA              VARCHAR(30),
  AUTORIZACAO                 VARCHAR(20),
  NSU_CANCELAMENTO            VARCHAR(50),
  DT_CANCELAMENTO             TIMESTAMP,
  CUPOM_VINCULADO             INTEGER,
  ENVIADO                     CHAR(1) DEFAULT 'N' NOT NULL,
  CONSTRAINT PK_TB_CUPOM_CARTAO PRIMARY KEY (ECF, NSU_TRANSACAO)
);

CREATE TABLE TB_CUPOM_CARTAO_PARCELA (
  ECF                         INTEGER NOT NULL,
  NSU_TRANSACAO               VARCHAR(50) NOT NULL,
  NSU_PARCELA                 VARCHAR(50) NOT NULL,
  DT_VENCIMENTO               DATE,
  VL_PARCELA                  NUMERIC(15,2) DEFAULT 0,
  CONSTRAINT PK_TB_CUPOM_CARTAO_PARCELA PRIMARY KEY (ECF, NSU_TRANSACAO, NSU_PARCELA)
);

-- ---------------------------------------------------------------------------------------------
-- Z reductions
-- ---------------------------------------------------------------------------------------------

-- Z reduction (end-of-day closing of a printer), one per printer and CRZ.
CREATE TABLE TB_REDUCAOZ (
  ECF                         INTEGER NOT NULL,
  CRZ                         INTEGER NOT NULL,
  DT_EMISSAO                  TIMESTAMP,
  DT_MOVIMENTO                DATE,
  COO                         INTEGER,
  CRO                         INTEGER,
  GNF                         INTEGER,
  CCF                         INTEGER,
  GRG                         INTEGER,
  CFD                         INTEGER,
  NFC                         INTEGER,
  CFC                         INTEGER,
  CDC                         INTEGER,
  NCN                         INTEGER,
  CCDC                        INTEGER,
  COO_INICIAL                 INTEGER,
  COO_FINAL                   INTEGER,
  VL_GTINICIAL                NUMERIC(18,2) DEFAULT 0,
  VL_GTFINAL                  NUMERIC(18,2) DEFAULT 0,
  VL_VENDABRUTA               NUMERIC(15,2) DEFAULT 0,
  VL_VENDALIQUIDA             NUMERIC(15,2) DEFAULT 0,
  VL_SANGRIA                  NUMERIC(15,2) DEFAULT 0,
  VL_SUPRIMENTO               NUMERIC(15,2) DEFAULT 0,
  VL_OPERACAONAOFISCAL        NUMERIC(15,2) DEFAULT 0,
  VL_CANCELAMENTOICMS         NUMERIC(15,2) DEFAULT 0,
  VL_DESCONTOICMS             NUMERIC(15,2) DEFAULT 0,
  VL_ACRESCIMOICMS            NUMERIC(15,2) DEFAULT 0,
  VL_CANCELAMENTOISSQN        NUMERIC(15,2) DEFAULT 0,
  VL_DESCONTOISSQN            NUMERIC(15,2) DEFAULT 0,
  VL_ACRESCIMOISSQN           NUMERIC(15,2) DEFAULT 0,
  ENVIADO                     CHAR(1) DEFAULT 'N' NOT NULL,
  CONSTRAINT PK_TB_REDUCAOZ PRIMARY KEY (ECF, CRZ)
);

CREATE INDEX IX_TB_REDUCAOZ_MOVIMENTO ON TB_REDUCAOZ (ECF, DT_MOVIMENTO);
-- The export finds a reduction's tax totalizers by printer and emission time.
CREATE INDEX IX_TB_REDUCAOZ_EMISSAO ON TB_REDUCAOZ (ECF, DT_EMISSAO);

-- Tax totalizers of a Z reduction, one row per totalizer (SEQUENCIA is its position on the
-- reduction, since one tax type may appear more than once).
CREATE TABLE TB_REDUCAOZ_ALIQUOTA (
  ECF                         INTEGER NOT NULL,
  CRZ                         INTEGER NOT NULL,
  SEQUENCIA                   INTEGER NOT NULL,
  TIPO                        CHAR(2),
  VL_ALIQUOTA                 NUMERIC(7,2) DEFAULT 0,
  VL_BASE                     NUMERIC(15,2) DEFAULT 0,
  VL_IMPOSTO                  NUMERIC(15,2) DEFAULT 0,
  CONSTRAINT PK_TB_REDUCAOZ_ALIQUOTA PRIMARY KEY (ECF, CRZ, SEQUENCIA)
);

-- ---------------------------------------------------------------------------------------------
-- Customer accounts (restaurant tables)
-- ---------------------------------------------------------------------------------------------

-- SITUACAO: A open, F closed. RG_* is the management report printed for the account, CF_*
-- the fiscal coupon that settled it.
CREATE TABLE TB_CONTA_CLIENTE (
  ID_CONTACLIENTE             INTEGER NOT NULL,
  ID_MESA                     INTEGER,
  ID_GARCOM                   INTEGER,
  SITUACAO                    CHAR(1) DEFAULT 'A' NOT NULL,
  PEDIU_CONTA                 CHAR(1) DEFAULT 'N',
  MESA_SUJA                   CHAR(1) DEFAULT 'N',
  DTHR_ABERTURA               TIMESTAMP,
  DTHR_FECHAMENTO             TIMESTAMP,
  VL_TOTAL                    NUMERIC(15,2) DEFAULT 0,
  CNPJ                        VARCHAR(20),
  QT_PESSOAS                  INTEGER,
  RG_COO                      INTEGER,
  RG_NUMSERIE                 VARCHAR(20),
  CF_COO                      INTEGER,
  CF_CCF                      INTEGER,
  CF_NUMSERIE                 VARCHAR(20),
  ENVIADO                     CHAR(1) DEFAULT 'N' NOT NULL,
  CONSTRAINT PK_TB_CONTA_CLIENTE PRIMARY KEY (ID_CONTACLIENTE)
);

CREATE TABLE TB_CONTA_CLIENTE_ITEM (
  ID_CONTACLIENTE             INTEGER NOT NULL,
  ID_ITEM                     INTEGER NOT NULL,
  ID_GARCOM                   INTEGER,
  ID_PRODUTO                  INTEGER,
  DESCR_PRODUTO               VARCHAR(120),
  UNIDADE                     VARCHAR(6),
  QUANTIDADE                  NUMERIC(15,3) DEFAULT 0,
  VL_UNITARIO                 NUMERIC(15,2) DEFAULT 0,
  VL_TOTAL                    NUMERIC(15,2) DEFAULT 0,
  CANCELADO                   CHAR(1) DEFAULT 'N',
  ID_GARCOM_CANCELA           INTEGER,
  ID_MESA_ORIGEM              INTEGER,
  GARCOM_NOME                 VARCHAR(50),
  OBS                         VARCHAR(200),
  CONSTRAINT PK_TB_CONTA_CLIENTE_ITEM PRIMARY KEY (ID_CONTACLIENTE, ID_ITEM)
);

-- ---------------------------------------------------------------------------------------------
-- Views read by the exports
-- ---------------------------------------------------------------------------------------------

CREATE VIEW VW_CUPOM (
  ECF, DT_EMISSAO, COO, CCF, SITUACAO, ENVIADO, ID_DAV, ID_PREVENDA, ID_CLIENTE, ID_VENDEDOR,
  ID_OPERADOR, VL_SUBTOTAL, VL_DESCONTO, VL_ACRESCIMO, VL_TOTAL, VL_PAGO, VL_TROCO, CANCELADO,
  ECF_NUMERO_SERIE, DFE_MODELO, DFE_XML, DFE_NUMERO, DFE_SERIE, DFE_NUM_SERIE_SAT, DFE_CHAVE,
  DFE_STATUS, DFE_STATUS_MSG, DFE_PROTOCOLO, DFE_DTHRPROTOCOLO
) AS
SELECT C.ECF, C.DT_EMISSAO, C.COO, C.CCF, C.SITUACAO, C.ENVIADO, C.ID_DAV, C.ID_PREVENDA,
       C.ID_CLIENTE, C.ID_VENDEDOR, C.ID_OPERADOR, C.VL_SUBTOTAL, C.VL_DESCONTO, C.VL_ACRESCIMO,
       C.VL_TOTAL, C.VL_PAGO, C.VL_TROCO, C.CANCELADO,
       E.NUMERO_SERIE, C.DFE_MODELO, C.DFE_XML, C.DFE_NUMERO, C.DFE_SERIE, C.DFE_NUM_SERIE_SAT,
       C.DFE_CHAVE, C.DFE_STATUS, C.DFE_STATUS_MSG, C.DFE_PROTOCOLO, C.DFE_DTHRPROTOCOLO
  FROM TB_CUPOM C
  LEFT JOIN TB_ECF E ON E.ID_ECF = C.ECF;

CREATE VIEW VW_CUPOM_ITEM (
  ECF, DT_EMISSAO, ID_ITEM, ID_PRODUTO, QUANTIDADE, UNIDADE, VL_UNITARIO, VL_DESCONTO,
  VL_ACRESCIMO, VL_TOTAL, ALIQUOTA_TIPO, ALIQUOTA_VALOR, CANCELADO, CFOP
) AS
SELECT I.ECF, I.DT_EMISSAO, I.ID_ITEM, I.ID_PRODUTO, I.QUANTIDADE, I.UNIDADE, I.VL_UNITARIO,
       I.VL_DESCONTO, I.VL_ACRESCIMO, I.VL_TOTAL, I.ALIQUOTA_TIPO, I.ALIQUOTA_VALOR, I.CANCELADO,
       I.CFOP
  FROM TB_CUPOM_ITEM I;

-- VL_LIQUIDO is what the payment method really settled: the amount paid less the change.
CREATE VIEW VW_CUPOM_FINALIZADORA (
  ECF, DT_EMISSAO, SEQUENCIA, ID_FINALIZADORA, VL_PAGO, VL_TROCO, VL_LIQUIDO
) AS
SELECT F.ECF, F.DT_EMISSAO, F.SEQUENCIA, F.ID_FINALIZADORA, F.VL_PAGO, F.VL_TROCO,
       COALESCE(F.VL_PAGO, 0) - COALESCE(F.VL_TROCO, 0)
  FROM TB_CUPOM_FINALIZADORA F;

CREATE VIEW VW_CUPOM_PARCELA (
  ECF, DT_EMISSAO, NUMERO, DT_VENCIMENTO, VL_PARCELA
) AS
SELECT P.ECF, P.DT_EMISSAO, P.NUMERO, P.DT_VENCIMENTO, P.VL_PARCELA
  FROM TB_CUPOM_PARCELA P;

CREATE VIEW VW_REDUCAOZ (
  ECF, CRZ, DT_EMISSAO, DT_MOVIMENTO, COO, CRO, GNF, CCF, GRG, CFD, NFC, CFC, CDC, NCN, CCDC,
  COO_INICIAL, COO_FINAL, VL_GTINICIAL, VL_GTFINAL, VL_VENDABRUTA, VL_VENDALIQUIDA, VL_SANGRIA,
  VL_SUPRIMENTO, VL_OPERACAONAOFISCAL, VL_CANCELAMENTOICMS, VL_DESCONTOICMS, VL_ACRESCIMOICMS,
  VL_CANCELAMENTOISSQN, VL_DESCONTOISSQN, VL_ACRESCIMOISSQN, ENVIADO,
  ECF_NUMERO_SERIE, ECF_MARCA, ECF_MODELO, ECF_NUMERO_PROPRIETARIOS, ECF_MF_ADICIONAL,
  ECF_FIRMWARE_VERSAO, ECF_FIRMWARE_DTHRINSTALACAO, ECF_CODIGO_NACIONAL_ECF
) AS
SELECT R.ECF, R.CRZ, R.DT_EMISSAO, R.DT_MOVIMENTO, R.COO, R.CRO, R.GNF, R.CCF, R.GRG, R.CFD,
       R.NFC, R.CFC, R.CDC, R.NCN, R.CCDC, R.COO_INICIAL, R.COO_FINAL, R.VL_GTINICIAL,
       R.VL_GTFINAL, R.VL_VENDABRUTA, R.VL_VENDALIQUIDA, R.VL_SANGRIA, R.VL_SUPRIMENTO,
       R.VL_OPERACAONAOFISCAL, R.VL_CANCELAMENTOICMS, R.VL_DESCONTOICMS, R.VL_ACRESCIMOICMS,
       R.VL_CANCELAMENTOISSQN, R.VL_DESCONTOISSQN, R.VL_ACRESCIMOISSQN, R.ENVIADO,
       E.NUMERO_SERIE, E.MARCA, E.MODELO, E.NUMERO_PROPRIETARIOS, E.MF_ADICIONAL,
       E.FIRMWARE_VERSAO, E.FIRMWARE_DTHRINSTALACAO, E.CODIGO_NACIONAL_ECF
  FROM TB_REDUCAOZ R
  LEFT JOIN TB_ECF E ON E.ID_ECF = R.ECF;

-- The totalizers carry the emission time of their reduction, by which the export finds them.
CREATE VIEW VW_REDUCAOZ_ALIQUOTA (
  ECF, CRZ, DT_EMISSAO, SEQUENCIA, TIPO, VL_ALIQUOTA, VL_BASE, VL_IMPOSTO
) AS
SELECT A.ECF, A.CRZ, R.DT_EMISSAO, A.SEQUENCIA, A.TIPO, A.VL_ALIQUOTA, A.VL_BASE, A.VL_IMPOSTO
  FROM TB_REDUCAOZ_ALIQUOTA A
  JOIN TB_REDUCAOZ R ON R.ECF = A.ECF AND R.CRZ = A.CRZ;

CREATE VIEW VW_DAV (
  ID_DAV, SITUACAO, ENVIADO, DT_CADASTRO, ID_CLIENTE, ID_VENDEDOR, ID_ECF, ECF_NUMERO_SERIE,
  COO_CUPOM, CCF_CUPOM, COO_GERENCIAL
) AS
SELECT D.ID_DAV, D.SITUACAO, D.ENVIADO, D.DT_CADASTRO, D.ID_CLIENTE, D.ID_VENDEDOR, D.ID_ECF,
       E.NUMERO_SERIE, D.COO_CUPOM, D.CCF_CUPOM, D.COO_GERENCIAL
  FROM TB_DAV D
  LEFT JOIN TB_ECF E ON E.ID_ECF = D.ID_ECF;

CREATE VIEW VW_DAV_ITEM (
  ID_DAV, ID_ITEM, ID_PRODUTO, QUANTIDADE, UNIDADE, VL_UNITARIO, VL_DESCONTO, ALIQUOTA_TIPO,
  ALIQUOTA_VALOR, CANCELADO
) AS
SELECT I.ID_DAV, I.ID_ITEM, I.ID_PRODUTO, I.QUANTIDADE, I.UNIDADE, I.VL_UNITARIO, I.VL_DESCONTO,
       I.ALIQUOTA_TIPO, I.ALIQUOTA_VALOR, I.CANCELADO
  FROM TB_DAV_ITEM I;

CREATE VIEW VW_PREVENDA (
  ID_PREVENDA, SITUACAO, ENVIADO, DT_CADASTRO, ID_CLIENTE, ID_VENDEDOR, ID_ECF, ECF_NUMERO_SERIE,
  COO_CUPOM, CCF_CUPOM
) AS
SELECT P.ID_PREVENDA, P.SITUACAO, P.ENVIADO, P.DT_CADASTRO, P.ID_CLIENTE, P.ID_VENDEDOR,
       P.ID_ECF, E.NUMERO_SERIE, P.COO_CUPOM, P.CCF_CUPOM
  FROM TB_PREVENDA P
  LEFT JOIN TB_ECF E ON E.ID_ECF = P.ID_ECF;

-- A pre-sale item keeps product, quantity and discount. Unit, price and tax come from the
-- product register.
CREATE VIEW VW_PREVENDA_ITEM (
  ID_PREVENDA, ID_ITEM, ID_PRODUTO, QUANTIDADE, UNIDADE, VL_UNITARIO, VL_DESCONTO,
  ALIQUOTA_TIPO, ALIQUOTA_VALOR, CANCELADO
) AS
SELECT I.ID_PREVENDA, I.ID_ITEM, I.ID_PRODUTO, I.QUANTIDADE, P.UNIDADE, P.VL_UNITARIO,
       I.VL_DESCONTO, P.ALIQUOTA_TIPO, P.ALIQUOTA_VALOR, I.CANCELADO
  FROM TB_PREVENDA_ITEM I
  LEFT JOIN TB_PRODUTO P ON P.ID_PRODUTO = I.ID_PRODUTO;

CREATE VIEW VW_TRANSACAO_CARTAO (
  ECF, NSU_TRANSACAO, ENVIADO, DT_TRANSACAO, VL_PAGO, TIPO, REDE, ADMINISTRADORA, AUTORIZACAO,
  NSU_CANCELAMENTO, DT_CANCELAMENTO, CUPOM_VINCULADO, NUMERO_SERIE
) AS
SELECT T.ECF, T.NSU_TRANSACAO, T.ENVIADO, T.DT_TRANSACAO, T.VL_PAGO, T.TIPO, T.REDE,
       T.ADMINISTRADORA, T.AUTORIZACAO, T.NSU_CANCELAMENTO, T.DT_CANCELAMENTO, T.CUPOM_VINCULADO,
       E.NUMERO_SERIE
  FROM TB_CUPOM_CARTAO T
  LEFT JOIN TB_ECF E ON E.ID_ECF = T.ECF;

CREATE VIEW VW_TRANSACAO_CARTAO_PARCELA (
  ECF, NSU_TRANSACAO, NSU_PARCELA, DT_VENCIMENTO, VL_PARCELA
) AS
SELECT P.ECF, P.NSU_TRANSACAO, P.NSU_PARCELA, P.DT_VENCIMENTO, P.VL_PARCELA
  FROM TB_CUPOM_CARTAO_PARCELA P;
