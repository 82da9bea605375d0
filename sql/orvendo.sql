-- Reference schema of the Orvendo back-office database, for test and demo data.
--
-- The tables and views the direct import reads, and the synchronized marks it writes: the
-- company and its accountant, users, waiters, installment plans, payment methods, clients
-- (offered through VW_CLIENTE_CARGA), products (offered through VW_PRODUTO_CARGA) with their bar
-- codes, grade variants and references, customer orders (vw_pedido, vw_pedidoitem), restaurant
-- comandas and sales (vw_venda, VW_VENDAITEM).
--
-- Run it on an empty database created with DEFAULT CHARACTER SET ISO8859_1. Plain statements,
-- each ended by a semicolon, with no SET TERM, triggers, procedures or generators, so a simple
-- splitter can run it (comments hold no semicolons or quotes).
--
-- The real back office owns its schema: the import relies only on the names of these tables,
-- views and columns, never on their types or keys. The load views offer what is not yet
-- synchronized: a client or product is offered while its SINCRONIZADO flag is N (or empty),
-- and the import sets the flag to S once it has written the row. Orders, comandas and sales are
-- offered when finished (SITUACAO F) and not yet synchronized.
--
-- Conventions: flags S or N, money NUMERIC(15,2), quantities NUMERIC(15,3), rates NUMERIC(7,2)
-- or NUMERIC(9,4). Passwords of TBUSUARIO are kept scrambled with the back office key.

-- ---------------------------------------------------------------------------------------------
-- Company and accountant
-- ---------------------------------------------------------------------------------------------

-- EMP_REGIMETRIBUTARIO: S Simples Nacional, E Simples Nacional above the sub-limit, N normal.
CREATE TABLE TBEMPRESA (
  EMP_IDEMPRESA               INTEGER NOT NULL,
  EMP_CNPJCPF                 VARCHAR(20),
  EMP_RAZAOSOCIAL             VARCHAR(60),
  EMP_NOMEFANTASIA            VARCHAR(60),
  EMP_INSCESTRG               VARCHAR(20),
  EMP_INSCMUNICIPAL           VARCHAR(20),
  EMP_ENDERECO                VARCHAR(60),
  EMP_NUMERO                  VARCHAR(10),
  EMP_COMPLEMENTO             VARCHAR(60),
  EMP_BAIRRO                  VARCHAR(60),
  EMP_CIDADE                  VARCHAR(60),
  EMP_UF                      CHAR(2),
  EMP_CEP                     VARCHAR(10),
  EMP_RESPONSAVEL             VARCHAR(60),
  EMP_FONE                    VARCHAR(20),
  EMP_EMAIL                   VARCHAR(100),
  EMP_REGIMETRIBUTARIO        CHAR(1),
  CONSTRAINT PK_TBEMPRESA PRIMARY KEY (EMP_IDEMPRESA)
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

-- ---------------------------------------------------------------------------------------------
-- Users and waiters
-- ---------------------------------------------------------------------------------------------

-- USU_TIPO: U user (an operator at the point of sale), V salesperson, A administrator.
-- USU_SENHA: the password scrambled with the back office key (hexadecimal digits).
CREATE TABLE TBUSUARIO (
  USU_IDUSUARIO               INTEGER NOT NULL,
  USU_ATIVO                   CHAR(1) DEFAULT 'S',
  USU_APELIDO                 VARCHAR(60),
  USU_NOME                    VARCHAR(100),
  USU_TIPO                    VARCHAR(3),
  USU_SENHA                   VARCHAR(80),
  CONSTRAINT PK_TBUSUARIO PRIMARY KEY (USU_IDUSUARIO)
);

CREATE TABLE TB_GARCOM (
  ID_GARCOM                   INTEGER NOT NULL,
  NOME                        VARCHAR(50),
  SENHA                       VARCHAR(40),
  PODE_CANCELAR               CHAR(1),
  PODE_TRANSFERIR             CHAR(1),
  PODE_REIMPRIMIR             CHAR(1),
  CONSTRAINT PK_TB_GARCOM PRIMARY KEY (ID_GARCOM)
);

-- ---------------------------------------------------------------------------------------------
-- Installment plans and payment methods
-- ---------------------------------------------------------------------------------------------

CREATE TABLE TBPARCELAMENTO (
  PRC_IDPARCELAMENTO          INTEGER NOT NULL,
  PRC_DESCRICAO               VARCHAR(50),
  PRC_PRIMEIRAAVISTA          CHAR(1),
  PRC_DIFERENCA1PARCELA       CHAR(1),
  PRC_QUANTPARCELAS           INTEGER,
  PRC_INTERVALO               INTEGER,
  CONSTRAINT PK_TBPARCELAMENTO PRIMARY KEY (PRC_IDPARCELAMENTO)
);

CREATE TABLE TBFINALIZADORA (
  FIN_IDFINALIZADORA          INTEGER NOT NULL,
  FIN_TIPO                    INTEGER,
  FIN_DESCRICAO               VARCHAR(50),
  FIN_GAVETA                  CHAR(1),
  FIN_SUPERVISOR              CHAR(1),
  FIN_TEF                     CHAR(1),
  FIN_TROCO                   CHAR(1),
  FIN_TROCOMAXIMO             NUMERIC(15,2),
  FIN_SOLCLIENTE              CHAR(1),
  FIN_IDPGTO_NFCE             INTEGER,
  FIN_IDPGTO_SAT              INTEGER,
  CONSTRAINT PK_TBFINALIZADORA PRIMARY KEY (FIN_IDFINALIZADORA)
);

-- ---------------------------------------------------------------------------------------------
-- Clients
-- ---------------------------------------------------------------------------------------------

-- CLI_SITUACAO: L free to buy, B blocked, I inactive. CLI_TPPESSOA: F natural person, J company.
CREATE TABLE TBCLIENTE (
  CLI_IDCLIENTE               INTEGER NOT NULL,
  CLI_SITUACAO                CHAR(1),
  CLI_NOME                    VARCHAR(100),
  CLI_VLRLIMITE               NUMERIC(15,2),
  CLI_TPPESSOA                CHAR(1),
  CLI_CPFCNPJ                 VARCHAR(20),
  CLI_FONE                    VARCHAR(20),
  CLI_ENDERECO                VARCHAR(100),
  CLI_COMPLEMENTO             VARCHAR(60),
  CLI_BAIRRO                  VARCHAR(60),
  CLI_CIDADE                  VARCHAR(60),
  CLI_UF                      CHAR(2),
  CLI_CEP                     VARCHAR(10),
  CLI_OBSERVACAO              VARCHAR(500),
  CLI_SINCRONIZADO            CHAR(1) DEFAULT 'N',
  CONSTRAINT PK_TBCLIENTE PRIMARY KEY (CLI_IDCLIENTE)
);

CREATE VIEW VW_CLIENTE_CARGA (
  CLI_CODCLIENTE, CLI_SITUACAO, CLI_NOME, CLI_VLRLIMITE, CLI_TPPESSOA, CLI_CPFCNPJ, CLI_FONE,
  CLI_ENDERECO, CLI_COMPLEMENTO, CLI_BAIRRO, CLI_CIDADE, CLI_UF, CLI_CEP, CLI_OBSERVACAO
) AS
SELECT C.CLI_IDCLIENTE, C.CLI_SITUACAO, C.CLI_NOME, C.CLI_VLRLIMITE, C.CLI_TPPESSOA,
       C.CLI_CPFCNPJ, C.CLI_FONE, C.CLI_ENDERECO, C.CLI_COMPLEMENTO, C.CLI_BAIRRO, C.CLI_CIDADE,
       C.CLI_UF, C.CLI_CEP, C.CLI_OBSERVACAO
  FROM TBCLIENTE C
 WHERE COALESCE(C.CLI_SINCRONIZADO, 'N') <> 'S';

-- ---------------------------------------------------------------------------------------------
-- Products
-- ---------------------------------------------------------------------------------------------

CREATE TABLE TBDEPARTAMENTO (
  DEP_IDDEPARTAMENTO          INTEGER NOT NULL,
  DEP_DESCRICAO               VARCHAR(60),
  CONSTRAINT PK_TBDEPARTAMENTO PRIMARY KEY (DEP_IDDEPARTAMENTO)
);

CREATE TABLE TBSECAO (
  SEC_IDSECAO                 INTEGER NOT NULL,
  SEC_DESCRICAO               VARCHAR(60),
  CONSTRAINT PK_TBSECAO PRIMARY KEY (SEC_IDSECAO)
);

-- PROD_TPTRIBUTACAO: T taxed by ICMS, S taxed by ISS, F tax substitution, I exempt, N not taxed.
-- PROD_IMPOSTO is the rate of types T and S.
CREATE TABLE TBPRODUTO (
  PROD_IDPRODUTO              INTEGER NOT NULL,
  PROD_ATIVO                  CHAR(1) DEFAULT 'S',
  PROD_DESCRICAO              VARCHAR(120),
  PROD_IDDEPARTAMENTO         INTEGER,
  PROD_IDSECAO                INTEGER,
  PROD_UNIDADE                VARCHAR(6),
  PROD_VLRVENDA               NUMERIC(15,2),
  PROD_TPTRIBUTACAO           VARCHAR(2),
  PROD_IMPOSTO                NUMERIC(7,2),
  PROD_BALANCA                CHAR(1),
  PROD_PESADO                 CHAR(1),
  PROD_UTIL3DECIMAIS          CHAR(1),
  PROD_CST                    VARCHAR(4),
  PROD_NCM                    VARCHAR(10),
  PROD_LOCALIZACAO            VARCHAR(50),
  PROD_REFERENCIA             VARCHAR(50),
  PROD_ESTOQUE                NUMERIC(15,3),
  PROD_ALIQ_APROX             NUMERIC(7,2),
  PROD_IMPRIME_COZINHA        CHAR(1),
  PROD_IMPRIME_COPA           CHAR(1),
  PROD_IMPRIME_PIZZARIA       CHAR(1),
  PROD_PIS_CST                VARCHAR(4),
  PROD_PIS_BC                 NUMERIC(15,2),
  PROD_PIS_ALIQUOTA           NUMERIC(9,4),
  PROD_COFINS_CST             VARCHAR(4),
  PROD_COFINS_BC              NUMERIC(15,2),
  PROD_COFINS_ALIQUOTA        NUMERIC(9,4),
  PROD_ORIGEM                 SMALLINT,
  PROD_CFOP                   INTEGER,
  PROD_CSOSN                  VARCHAR(4),
  PROD_GAS_PGLP               NUMERIC(9,4),
  PROD_GAS_PGNN               NUMERIC(9,4),
  PROD_GAS_PGNI               NUMERIC(9,4),
  PROD_GAS_VPART              NUMERIC(15,2),
  PROD_TRIB_GTIN              VARCHAR(14),
  PROD_TRIB_UNID              VARCHAR(6),
  PROD_TRIB_QT                NUMERIC(15,4),
  PROD_SINCRONIZADO           CHAR(1) DEFAULT 'N',
  CONSTRAINT PK_TBPRODUTO PRIMARY KEY (PROD_IDPRODUTO)
);

-- Bar codes as the back office keeps them: blanks and punctuation may surround the digits.
CREATE TABLE TBEAN (
  EAN_IDPRODUTO               INTEGER NOT NULL,
  EAN_CODEAN                  VARCHAR(30) NOT NULL,
  EAN_IDUNIDADE               VARCHAR(6),
  EAN_MULTIPLICADOR           INTEGER DEFAULT 1,
  CONSTRAINT PK_TBEAN PRIMARY KEY (EAN_IDPRODUTO, EAN_CODEAN)
);

CREATE TABLE TB_PRODUTO_GRADE (
  ID_PRODUTO                  INTEGER NOT NULL,
  ID_GRADE                    INTEGER NOT NULL,
  COR                         VARCHAR(30),
  TAMANHO                     VARCHAR(10),
  QT_ESTOQUE                  NUMERIC(15,3),
  QT_ENTRADAS                 NUMERIC(15,3),
  QT_SAIDAS                   NUMERIC(15,3),
  CONSTRAINT PK_TB_PRODUTO_GRADE PRIMARY KEY (ID_PRODUTO, ID_GRADE)
);

CREATE TABLE TB_PRODUTO_REFERENCIA (
  ID_PRODUTO                  INTEGER NOT NULL,
  REFERENCIA                  VARCHAR(50) NOT NULL,
  CONSTRAINT PK_TB_PRODUTO_REFERENCIA PRIMARY KEY (ID_PRODUTO, REFERENCIA)
);

CREATE VIEW VW_PRODUTO_CARGA (
  PROD_CODPRODUTO, PROD_ATIVO, PROD_DESCRICAO, PROD_IDDEPARTAMENTO, PROD_DEPARTAMENTO,
  PROD_IDSECAO, PROD_SECAO, PROD_UNIDADE, PROD_VLRVENDA, PROD_TPTRIBUTACAO, PROD_IMPOSTO,
  PROD_BALANCA, PROD_PESADO, PROD_UTIL3DECIMAIS, PROD_CST, PROD_NCM, PROD_LOCALIZACAO,
  PROD_REFERENCIA, PROD_ESTOQUE, PROD_ALIQ_APROX, PROD_IMPRIME_COZINHA, PROD_IMPRIME_COPA,
  PROD_IMPRIME_PIZZARIA, PROD_PIS_CST, PROD_PIS_BC, PROD_PIS_ALIQUOTA, PROD_COFINS_CST,
  PROD_COFINS_BC, PROD_COFINS_ALIQUOTA, PROD_ORIGEM, PROD_CFOP, PROD_CSOSN, PROD_GAS_PGLP,
  PROD_GAS_PGNN, PROD_GAS_PGNI, PROD_GAS_VPART, PROD_TRIB_GTIN, PROD_TRIB_UNID, PROD_TRIB_QT
) AS
SELECT P.PROD_IDPRODUTO, P.PROD_ATIVO, P.PROD_DESCRICAO, P.PROD_IDDEPARTAMENTO, D.DEP_DESCRICAO,
       P.PROD_IDSECAO, S.SEC_DESCRICAO, P.PROD_UNIDADE, P.PROD_VLRVENDA, P.PROD_TPTRIBUTACAO,
       P.PROD_IMPOSTO, P.PROD_BALANCA, P.PROD_PESADO, P.PROD_UTIL3DECIMAIS, P.PROD_CST,
       P.PROD_NCM, P.PROD_LOCALIZACAO, P.PROD_REFERENCIA, P.PROD_ESTOQUE, P.PROD_ALIQ_APROX,
       P.PROD_IMPRIME_COZINHA, P.PROD_IMPRIME_COPA, P.PROD_IMPRIME_PIZZARIA, P.PROD_PIS_CST,
       P.PROD_PIS_BC, P.PROD_PIS_ALIQUOTA, P.PROD_COFINS_CST, P.PROD_COFINS_BC,
       P.PROD_COFINS_ALIQUOTA, P.PROD_ORIGEM, P.PROD_CFOP, P.PROD_CSOSN, P.PROD_GAS_PGLP,
       P.PROD_GAS_PGNN, P.PROD_GAS_PGNI, P.PROD_GAS_VPART, P.PROD_TRIB_GTIN, P.PROD_TRIB_UNID,
       P.PROD_TRIB_QT
  FROM TBPRODUTO P
  LEFT JOIN TBDEPARTAMENTO D ON D.DEP_IDDEPARTAMENTO = P.PROD_IDDEPARTAMENTO
  LEFT JOIN TBSECAO S ON S.SEC_IDSECAO = P.PROD_IDSECAO
 WHERE COALESCE(P.PROD_SINCRONIZADO, 'N') <> 'S';

-- ---------------------------------------------------------------------------------------------
-- Customer orders
-- ---------------------------------------------------------------------------------------------

-- SITUACAO: A open, F finished, C cancelled. Items carry the tax type and rate of the product
-- at the time of the order.
CREATE TABLE TB_PEDIDO (
  ID_PEDIDO                   INTEGER NOT NULL,
  DT_CADASTRO                 TIMESTAMP,
  ID_CLIENTE                  INTEGER,
  ID_USUARIO                  INTEGER,
  VL_PEDIDO                   NUMERIC(15,2),
  SITUACAO                    CHAR(1) DEFAULT 'A',
  SINCRONIZADO                CHAR(1) DEFAULT 'N',
  CONSTRAINT PK_TB_PEDIDO PRIMARY KEY (ID_PEDIDO)
);

CREATE TABLE TB_PEDIDO_ITEM (
  ID_PEDIDO                   INTEGER NOT NULL,
  ID_ITEM                     INTEGER NOT NULL,
  ID_PRODUTO                  INTEGER,
  QT_PEDIDA                   NUMERIC(15,3),
  ID_UNIDADE                  VARCHAR(6),
  VL_UNITARIO                 NUMERIC(15,2),
  VL_DESCONTO                 NUMERIC(15,2),
  IMPOSTO_TIPO                VARCHAR(2),
  IMPOSTO_ALIQUOTA            NUMERIC(7,2),
  CANCELADO                   CHAR(1) DEFAULT 'N',
  CONSTRAINT PK_TB_PEDIDO_ITEM PRIMARY KEY (ID_PEDIDO, ID_ITEM)
);

CREATE VIEW VW_PEDIDO (
  ID_PEDIDO, DT_CADASTRO, ID_CLIENTE, ID_USUARIO, VL_PEDIDO, SITUACAO, SINCRONIZADO
) AS
SELECT P.ID_PEDIDO, P.DT_CADASTRO, P.ID_CLIENTE, P.ID_USUARIO, P.VL_PEDIDO, P.SITUACAO,
       P.SINCRONIZADO
  FROM TB_PEDIDO P;

CREATE VIEW VW_PEDIDOITEM (
  ID_PEDIDO, ID_ITEM, ID_PRODUTO, QT_PEDIDA, ID_UNIDADE, VL_UNITARIO, VL_DESCONTO, IMPOSTO_TIPO,
  IMPOSTO_ALIQUOTA, CANCELADO
) AS
SELECT I.ID_PEDIDO, I.ID_ITEM, I.ID_PRODUTO, I.QT_PEDIDA, I.ID_UNIDADE, I.VL_UNITARIO,
       I.VL_DESCONTO, I.IMPOSTO_TIPO, I.IMPOSTO_ALIQUOTA, I.CANCELADO
  FROM TB_PEDIDO_ITEM I;

-- ---------------------------------------------------------------------------------------------
-- Restaurant comandas
-- ---------------------------------------------------------------------------------------------

-- SITUACAO: A open, F finished (ready to be paid at the point of sale), C cancelled.
CREATE TABLE TB_COMANDA (
  ID_COMANDA                  INTEGER NOT NULL,
  MESA                        INTEGER,
  ID_VENDEDOR                 INTEGER,
  DT_ABERTURA                 TIMESTAMP,
  SITUACAO                    CHAR(1) DEFAULT 'A',
  SINCRONIZADO                CHAR(1) DEFAULT 'N',
  CONSTRAINT PK_TB_COMANDA PRIMARY KEY (ID_COMANDA)
);

CREATE TABLE TB_COMANDA_ITENS (
  ID_COMANDA                  INTEGER NOT NULL,
  ID_ITEM                     INTEGER NOT NULL,
  ID_PRODUTO                  INTEGER,
  QUANTIDADE                  NUMERIC(15,3),
  VLR_UNITARIO                NUMERIC(15,2),
  VLR_DESCONTO                NUMERIC(15,2),
  CANCELADO                   CHAR(1) DEFAULT 'N',
  CONSTRAINT PK_TB_COMANDA_ITENS PRIMARY KEY (ID_COMANDA, ID_ITEM)
);

-- ---------------------------------------------------------------------------------------------
-- Sales
-- ---------------------------------------------------------------------------------------------

-- VEN_SITUACAO: A open, F finished, C cancelled.
CREATE TABLE TBVENDA (
  VEN_IDVENDA                 INTEGER NOT NULL,
  VEN_DATA                    TIMESTAMP,
  VEN_IDCLIENTE               INTEGER,
  VEN_IDUSUARIO               INTEGER,
  VEN_VLRTOTAL                NUMERIC(15,2),
  VEN_SITUACAO                CHAR(1) DEFAULT 'A',
  VEN_SINCRONIZADO            CHAR(1) DEFAULT 'N',
  CONSTRAINT PK_TBVENDA PRIMARY KEY (VEN_IDVENDA)
);

CREATE TABLE TBVENDAITEM (
  VENI_IDVENDA                INTEGER NOT NULL,
  VENI_ITEM                   INTEGER NOT NULL,
  VENI_IDPRODUTO              INTEGER,
  VENI_QUANTIDADE             NUMERIC(15,3),
  VENI_VLRUNITARIO            NUMERIC(15,2),
  VENI_VLRDESCONTO            NUMERIC(15,2),
  VENI_CANCELADO              CHAR(1) DEFAULT 'N',
  CONSTRAINT PK_TBVENDAITEM PRIMARY KEY (VENI_IDVENDA, VENI_ITEM)
);

CREATE VIEW VW_VENDA (
  VEN_IDVENDA, VEN_DATA, VEN_IDCLIENTE, VEN_IDUSUARIO, VEN_VLRTOTAL, VEN_SITUACAO,
  VEN_SINCRONIZADO
) AS
SELECT V.VEN_IDVENDA, V.VEN_DATA, V.VEN_IDCLIENTE, V.VEN_IDUSUARIO, V.VEN_VLRTOTAL,
       V.VEN_SITUACAO, V.VEN_SINCRONIZADO
  FROM TBVENDA V;

CREATE VIEW VW_VENDAITEM (
  VENI_IDVENDA, VENI_ITEM, VENI_IDPRODUTO, VENI_QUANTIDADE, VENI_VLRUNITARIO, VENI_VLRDESCONTO,
  VENI_CANCELADO
) AS
SELECT I.VENI_IDVENDA, I.VENI_ITEM, I.VENI_IDPRODUTO, I.VENI_QUANTIDADE, I.VENI_VLRUNITARIO,
       I.VENI_VLRDESCONTO, I.VENI_CANCELADO
  FROM TBVENDAITEM I;
