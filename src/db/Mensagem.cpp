/*
 * Converts between Valor and the raw messages that Firebird statements exchange. On the way in,
 * Preencher has TipoDe choose a wire type and length for each value, rebuilds the statement's
 * input metadata only when those choices differ from the previous execution, then writes the
 * values at the offsets of that metadata. On the way out, Decodificar reads the fetched row from
 * the statement's output buffer into the query's current row, calling LerBlob for blob columns.
 * The metadata, buffer, offsets and converted texts live in EstadoComando between executions, so a
 * run of values with the same shape reuses them.
 */
#include "db/Mensagem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace db::detalhe {

using namespace Firebird;

namespace {

// In bytes, counted after conversion to the connection's character set. It bounds text sent as
// VARYING; text for a blob parameter returns before the check and may be longer.
constexpr unsigned kMaxTexto = 32765;

// Kind of each value as the input message will carry it: the type, and for text its capacity.
unsigned TipoDe(const EstadoComando& e, const Valor& v, size_t i, unsigned& tamanho, std::string* texto_8bits) {
  const unsigned orig = e.tipo_original[i];
  switch (v.index()) {
    // Type 0 also enters the signature, so a parameter that goes from NULL to a value, or back,
    // causes the metadata to be rebuilt.
    case 0:
      tamanho = 0;
      return 0;  // NULL: the server's own type
    case 1:
      tamanho = 8;
      return SQL_INT64;
    case 2:
      tamanho = 8;
      return SQL_DOUBLE;
    case 3: {
      const std::string& s = std::get<std::string>(v);
      if (texto_8bits) ParaConexao(s, e.conexao->params.charset, *texto_8bits);
      // Only the blob's 8-byte id travels in the message, so the length of the text does not
      // matter here.
      if (orig == SQL_BLOB) {
        tamanho = 8;
        return SQL_BLOB;
      }
      const size_t n = texto_8bits ? texto_8bits->size() : s.size();
      if (n > kMaxTexto)
        throw Erro(std::string("Parâmetro ") + e.sql.nome_por_posicao[i] + ": texto longo demais (" +
                   std::to_string(n) + " bytes)");
      const unsigned base = (orig == SQL_TEXT || orig == SQL_VARYING) ? e.tamanho_original[i] : 0;
      if (base > 0) {
        // A text parameter: its own length, or the value's when longer. The server names the
        // length of the field it was given as the length of a value too long for its target
        // ("expected length 50, actual 51"), so that field holds the value exactly.
        tamanho = std::max<unsigned>(base, static_cast<unsigned>(n));
        return SQL_VARYING;
      }
      // Capacities go up by doubling so that texts of nearby lengths share one signature: 33 to 64
      // bytes all give 64, and 20000 gives 32765, the cap. The loop ends because n was checked
      // against that cap above.
      unsigned cap = 1;
      while (cap < n) cap = std::min<unsigned>(cap * 2, kMaxTexto);
      tamanho = cap;
      return SQL_VARYING;
    }
    case 4:
      tamanho = 4;
      return SQL_TYPE_DATE;
    case 5:
      tamanho = 8;
      return SQL_TIMESTAMP;
  }
  tamanho = 0;
  return 0;
}

// The bytes of a blob of the row, read in segments.
std::string LerBlob(EstadoConsulta& c, ISC_QUAD id) {
  IBlob* blob = nullptr;
  {
    Chamada ch(*c.conexao);
    blob = c.conexao->att->openBlob(&ch, c.tra, &id, 0, nullptr);
    ch.Verificar();
  }
  std::string bytes;
  char seg[32768];
  for (;;) {
    unsigned lidos = 0;
    int r = 0;
    {
      Chamada ch(*c.conexao, false);
      r = blob->getSegment(&ch, sizeof seg, seg, &lidos);
      if (ch.Falhou()) {
        Erro e = ch.Falha();
        blob->release();
        throw e;
      }
    }
    // RESULT_SEGMENT means the segment is longer than seg: the bytes read are kept and the next
    // call brings the rest. Any other result that is not a failure ends the blob.
    if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT) {
      bytes.append(seg, lidos);
    } else {
      break;
    }
  }
  Encerrar(c.conexao.get(), blob, [](IBlob* b, CheckStatusWrapper* st) { b->close(st); });
  return bytes;
}

}  // namespace

// Works in three passes: convert and measure, describe, write. The description needs the converted
// lengths, so no byte is written before all of them are known. Each position of valores must have
// its entry in tipo_original. Blob values are created in tra, so the statement has to run in that
// same transaction.
void Preencher(EstadoComando& e, ITransaction* tra, const std::vector<Valor>& valores) {
  const size_t n = valores.size();
  if (n == 0) return;
  Status st;
  std::vector<std::string>& textos = e.textos;
  std::vector<unsigned>& assinatura = e.assinatura_nova;
  textos.resize(n);
  assinatura.resize(n * 2);
  for (size_t i = 0; i < n; ++i) {
    unsigned tam = 0;
    assinatura[2 * i] = TipoDe(e, valores[i], i, tam, &textos[i]);
    assinatura[2 * i + 1] = tam;
  }
  // The signature holds a type and a length per parameter. While it stays the same, the metadata,
  // buffer and offsets of the previous execution still fit.
  if (!e.entrada || assinatura != e.assinatura) {
    IMetadataBuilder* b = e.entrada_original->getBuilder(&st);
    st.Verificar();
    for (size_t i = 0; i < n; ++i) {
      const unsigned tipo = assinatura[2 * i];
      if (tipo == 0 || tipo == SQL_BLOB) {
        // The builder starts from the server's own description, so length, scale and subtype stay
        // as the server gave them. The low bit marks the parameter as nullable.
        b->setType(&st, static_cast<unsigned>(i), e.tipo_original[i] | 1u);
        continue;
      }
      b->setType(&st, static_cast<unsigned>(i), tipo | 1u);
      // The server's scale must not remain: for a NUMERIC parameter with scale -2, an integer 5
      // would be read as 0.05. With scale 0 the server converts it to 5.00 itself.
      b->setSubType(&st, static_cast<unsigned>(i), 0);
      b->setScale(&st, static_cast<unsigned>(i), 0);
      b->setLength(&st, static_cast<unsigned>(i), assinatura[2 * i + 1]);
      if (tipo == SQL_VARYING) b->setCharSet(&st, static_cast<unsigned>(i), IdCharSet(e.conexao->params.charset));
    }
    IMessageMetadata* m = b->getMetadata(&st);
    // Released ahead of the check, so that a failed build does not leave the builder held.
    b->release();
    st.Verificar();
    // The old metadata goes only once the new one exists; if the build failed, the statement still
    // has its former metadata and the signature that matches it.
    Soltar(e.entrada);
    e.entrada = m;
    e.assinatura = assinatura;
    e.buffer.assign(e.entrada->getMessageLength(&st), 0);
    e.deslocamento.resize(n);
    e.deslocamento_nulo.resize(n);
    for (size_t i = 0; i < n; ++i) {
      e.deslocamento[i] = m->getOffset(&st, static_cast<unsigned>(i));
      e.deslocamento_nulo[i] = m->getNullOffset(&st, static_cast<unsigned>(i));
    }
    st.Verificar();
  }
  unsigned char* buf = e.buffer.data();
  for (size_t i = 0; i < n; ++i) {
    // For a NULL only this indicator is written. The field keeps the bytes of an earlier
    // execution, which the server ignores.
    short* nulo = reinterpret_cast<short*>(buf + e.deslocamento_nulo[i]);
    unsigned char* p = buf + e.deslocamento[i];
    const Valor& v = valores[i];
    *nulo = EhNulo(v) ? -1 : 0;
    switch (v.index()) {
      case 1: {
        int64_t x = std::get<int64_t>(v);
        std::memcpy(p, &x, 8);
        break;
      }
      case 2: {
        double x = std::get<double>(v);
        std::memcpy(p, &x, 8);
        break;
      }
      case 3: {
        const std::string& t = textos[i];
        if (e.assinatura[2 * i] == SQL_BLOB) {
          ISC_QUAD id{};
          EstadoConexao& c = *e.conexao;
          IBlob* blob = nullptr;
          {
            Chamada ch(c);
            blob = c.att->createBlob(&ch, tra, &id, 0, nullptr);
            ch.Verificar();
          }
          size_t pos = 0;
          // The failure is copied before the blob is released. A close that succeeds releases the
          // blob itself, so only failures release it here.
          auto falhou = [&blob](Chamada& ch) {
            if (!ch.Falhou()) return;
            Erro x = ch.Falha();
            blob->release();
            throw x;
          };
          while (pos < t.size()) {
            // A text of 70000 bytes goes as 32768, 32768 and 4464. An empty one writes no segment
            // and becomes an empty blob, not NULL.
            const unsigned parte = static_cast<unsigned>(std::min<size_t>(t.size() - pos, 32768));
            Chamada ch(c, false);
            blob->putSegment(&ch, parte, t.data() + pos);
            falhou(ch);
            pos += parte;
          }
          {
            Chamada ch(c, false);
            blob->close(&ch);
            falhou(ch);
          }
          std::memcpy(p, &id, sizeof id);
        } else {
          // A VARYING field is a 16-bit byte count followed by the text. TipoDe limited the size,
          // so the count fits and the field is long enough.
          const uint16_t len = static_cast<uint16_t>(t.size());
          std::memcpy(p, &len, 2);
          std::memcpy(p + 2, t.data(), t.size());
        }
        break;
      }
      case 4: {
        ISC_DATE d = std::get<DataSemHora>(v).valor.DataFirebird();
        std::memcpy(p, &d, sizeof d);
        break;
      }
      case 5: {
        const TDateTime& t = std::get<TDateTime>(v);
        ISC_TIMESTAMP ts{t.DataFirebird(), t.HoraFirebird()};
        std::memcpy(p, &ts, sizeof ts);
        break;
      }
      default:
        break;
    }
  }
}

// Fills c.linha, which must already have one entry per output column, from the row last fetched
// into buffer_saida.
void Decodificar(EstadoConsulta& c) {
  IMessageMetadata* m = c.comando->saida;
  Status st;
  const unsigned char* buf = c.comando->buffer_saida.data();
  const CharSet cs = c.conexao->params.charset;
  for (unsigned i = 0; i < c.linha.size(); ++i) {
    const unsigned off = m->getOffset(&st, i);
    const unsigned null_off = m->getNullOffset(&st, i);
    if (*reinterpret_cast<const short*>(buf + null_off)) {
      c.linha[i] = std::monostate{};
      continue;
    }
    // Clears the nullable bit so that the type matches the constants of the switch.
    const unsigned tipo = m->getType(&st, i) & ~1u;
    const int escala = m->getScale(&st, i);
    const unsigned char* p = buf + off;
    auto texto = [&](const char* dados, size_t n, unsigned charset) -> std::string {
      if (charset == 3 || charset == 4) return std::string(dados, n);  // UNICODE_FSS, UTF8
      // Converts from the connection's character set, not from the one the column reports.
      return DaConexao(std::string_view(dados, n), cs);
    };
    auto escalado = [&](int64_t v) -> Valor {
      // A stored 12345 with scale -2 becomes the double 123.45; with scale 0 it stays an integer,
      // and 5 with scale 2 becomes 500.
      if (escala >= 0) {
        int64_t r = v;
        for (int k = 0; k < escala; ++k) r *= 10;
        return r;
      }
      return static_cast<double>(v) / std::pow(10.0, -escala);
    };
    switch (tipo) {
      case SQL_TEXT:
        // Takes the full declared length, so the padding of a CHAR column is passed along with its
        // text.
        c.linha[i] = texto(reinterpret_cast<const char*>(p), m->getLength(&st, i), m->getCharSet(&st, i));
        break;
      case SQL_VARYING: {
        uint16_t n;
        std::memcpy(&n, p, 2);
        c.linha[i] = texto(reinterpret_cast<const char*>(p + 2), n, m->getCharSet(&st, i));
        break;
      }
      case SQL_SHORT: {
        int16_t v;
        std::memcpy(&v, p, 2);
        c.linha[i] = escalado(v);
        break;
      }
      case SQL_LONG: {
        int32_t v;
        std::memcpy(&v, p, 4);
        c.linha[i] = escalado(v);
        break;
      }
      case SQL_INT64: {
        int64_t v;
        std::memcpy(&v, p, 8);
        c.linha[i] = escalado(v);
        break;
      }
      case SQL_FLOAT: {
        float v;
        std::memcpy(&v, p, 4);
        c.linha[i] = static_cast<double>(v);
        break;
      }
      case SQL_DOUBLE:
      case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, p, 8);
        c.linha[i] = v;
        break;
      }
      case SQL_BOOLEAN:
        c.linha[i] = static_cast<int64_t>(*p ? 1 : 0);
        break;
      case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, p, sizeof d);
        // Kept apart from TDateTime so that, sent back as a parameter, it travels as a DATE and
        // not as a TIMESTAMP.
        c.linha[i] = DataSemHora{TDateTime::DeFirebird(d, 0)};
        break;
      }
      case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, p, sizeof ts);
        c.linha[i] = TDateTime::DeFirebird(ts.timestamp_date, ts.timestamp_time);
        break;
      }
      case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, p, sizeof t);
        c.linha[i] = TDateTime::DeTicks(t);
        break;
      }
      case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, p, sizeof id);
        // The row holds only the id; the content is read now, through c.tra, with further calls to
        // the server. Subtype 1 is text and gets converted, while other subtypes keep their bytes
        // as they are.
        std::string bytes = LerBlob(c, id);
        if (m->getSubType(&st, i) == 1)
          c.linha[i] = texto(bytes.data(), bytes.size(), m->getCharSet(&st, i));
        else
          c.linha[i] = std::move(bytes);
        break;
      }
      default:
        // By this point the columns before this one have already replaced their values in c.linha.
        throw Erro("Tipo de coluna não suportado (" + std::to_string(tipo) + "): " + c.nomes[i]);
    }
  }
}

}  // namespace db::detalhe
