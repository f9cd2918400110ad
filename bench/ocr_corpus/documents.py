"""The corpus documents: each one an HTML page as an office would print it, and its ground truth,
the text in the order a person reads it, one segment (a paragraph line, a table row, a form row,
a vertical column) a line. Both are made from the same source below, so they cannot drift apart."""

import html

STYLE = """
@page { size: A4; margin: 18mm 20mm; }
body { font-family: 'Noto Sans CJK JP', sans-serif; color: #111; line-height: 1.6; }
.serif { font-family: 'Noto Serif CJK JP', serif; }
h1 { font-size: 18pt; text-align: center; margin: 0 0 6mm; }
h2 { font-size: 13pt; margin: 5mm 0 2mm; }
p { margin: 0 0 1.5mm; }
table { border-collapse: collapse; width: 100%; }
td, th { border: 1px solid #333; padding: 1.5mm 2.5mm; }
"""


def esc(text):
    return html.escape(text)


def page(body, extra_style="", landscape=False):
    size = "@page { size: A4 landscape; margin: 15mm; }" if landscape else ""
    return (f"<!DOCTYPE html><html lang='ja'><head><meta charset='utf-8'><style>{STYLE}{size}{extra_style}"
            f"</style></head><body>{body}</body></html>")


def contract():
    articles = [
        ("第1条（目的）", ["本契約は、甲が乙に委託するウェブサイト保守業務（以下「本業務」という。）の内容及び条件を定めることを目的とする。"]),
        ("第2条（業務の内容）", ["乙は、甲の指示に従い、次の各号に掲げる業務を誠実に行うものとする。",
                             "(1) サーバー及びソフトウェアの更新作業", "(2) 障害発生時の調査及び復旧作業",
                             "(3) 月次の稼働状況報告書の作成"]),
        ("第3条（委託料）", ["甲は乙に対し、本業務の対価として月額金165,000円（消費税込み）を支払う。",
                           "支払いは毎月末日締め、翌月25日までに乙の指定する銀行口座に振り込む方法による。"]),
        ("第4条（契約期間）", ["本契約の有効期間は、2025年4月1日から2026年3月31日までとする。",
                             "期間満了の1か月前までにいずれからも申し出がないときは、同一条件で1年間更新する。"]),
        ("第5条（秘密保持）", ["甲及び乙は、本業務に関して知り得た相手方の秘密情報を第三者に開示してはならない。"]),
        ("第6条（協議）", ["本契約に定めのない事項については、甲乙誠意をもって協議の上解決する。"]),
    ]
    intro = "株式会社みどり商事（以下「甲」という。）と有限会社あおば技研（以下「乙」という。）とは、次のとおり業務委託契約を締結する。"
    body = "<h1 class='serif'>業務委託契約書</h1>" + f"<p class='serif' style='font-size:10.5pt'>{esc(intro)}</p>"
    truth = ["業務委託契約書", intro]
    for title, lines in articles:
        body += f"<h2 class='serif' style='font-size:11pt'>{esc(title)}</h2>"
        truth.append(title)
        for line in lines:
            body += f"<p class='serif' style='font-size:10.5pt'>{esc(line)}</p>"
            truth.append(line)
    closing = ["2025年3月15日", "甲 東京都千代田区神田1-2-3 株式会社みどり商事 代表取締役 山田太郎",
               "乙 大阪府大阪市北区梅田4-5-6 有限会社あおば技研 代表取締役 佐藤花子"]
    for line in closing:
        body += f"<p class='serif' style='font-size:10.5pt;margin-top:3mm'>{esc(line)}</p>"
        truth.append(line)
    return page(body), truth


def estimate():
    rows = [("1", "ウェブサイト制作一式", "1", "式", "¥480,000", "¥480,000"),
            ("2", "トップページデザイン", "1", "式", "¥120,000", "¥120,000"),
            ("3", "下層ページ作成", "12", "頁", "¥15,000", "¥180,000"),
            ("4", "お問い合わせフォーム", "1", "式", "¥60,000", "¥60,000"),
            ("5", "サーバー設定作業", "1", "式", "¥35,000", "¥35,000"),
            ("6", "保守サポート（3か月）", "3", "月", "¥20,000", "¥60,000")]
    head = ("No.", "品名", "数量", "単位", "単価", "金額")
    body = "<h1>御見積書</h1>"
    top = [("見積番号", "Q-2025-0142"), ("見積日", "2025年5月20日"), ("有効期限", "2025年6月19日")]
    truth = ["御見積書"]
    body += "<p style='font-size:11pt'>株式会社さくら物産 御中</p>"
    truth.append("株式会社さくら物産 御中")
    body += "<table style='width:55%;margin:3mm 0 5mm auto;font-size:10pt'>"
    for k, v in top:
        body += f"<tr><th style='width:40%'>{k}</th><td>{v}</td></tr>"
        truth.append(f"{k} {v}")
    body += "</table>"
    body += "<p style='font-size:11pt'>下記のとおりお見積り申し上げます。</p>"
    truth.append("下記のとおりお見積り申し上げます。")
    body += "<table style='font-size:10pt'><tr>" + "".join(f"<th>{h}</th>" for h in head) + "</tr>"
    truth.append(" ".join(head))
    for r in rows:
        body += "<tr>" + "".join(
            f"<td style='text-align:{'right' if i in (0, 2, 4, 5) else 'left'}'>{esc(c)}</td>" for i, c in enumerate(r)
        ) + "</tr>"
        truth.append(" ".join(r))
    for label, amount in [("小計", "¥935,000"), ("消費税（10%）", "¥93,500"), ("合計", "¥1,028,500")]:
        body += f"<tr><td colspan='5' style='text-align:right'>{label}</td><td style='text-align:right'>{amount}</td></tr>"
        truth.append(f"{label} {amount}")
    body += "</table>"
    note = "備考：納期はご発注から約6週間です。お支払いは納品月末締め翌月末払いとさせていただきます。"
    body += f"<p style='font-size:10pt;margin-top:5mm'>{esc(note)}</p>"
    truth.append(note)
    return page(body), truth


def application_form():
    rows = [("申請日", "2025年7月1日"), ("所属部署", "営業本部 第二営業部"), ("氏名", "鈴木 一郎"),
            ("フリガナ", "スズキ イチロウ"), ("社員番号", "A-10482"), ("生年月日", "1988年11月23日"),
            ("内線番号", "4521"), ("申請区分", "在宅勤務（週2日）"), ("開始希望日", "2025年8月1日"),
            ("申請理由", "通勤時間を削減し、資料作成の時間を確保するため。"), ("上長確認", "高橋 部長")]
    body = "<h1>在宅勤務申請書</h1><p style='font-size:10.5pt'>人事部長 殿</p>"
    truth = ["在宅勤務申請書", "人事部長 殿"]
    body += "<table style='font-size:11pt'>"
    for k, v in rows:
        body += f"<tr><th style='width:28%;text-align:left;background:#eee'>{k}</th><td style='height:11mm'>{esc(v)}</td></tr>"
        truth.append(f"{k} {v}")
    body += "</table>"
    note = "※太枠内を記入し、上長の確認を得てから人事部へ提出してください。"
    body += f"<p style='font-size:9.5pt;margin-top:4mm'>{esc(note)}</p>"
    truth.append(note)
    return page(body), truth


def manual():
    paragraphs = [
        "1. 本製品をお使いになる前に、この取扱説明書をよくお読みください。お読みになった後は、いつでも見られる所に保管してください。",
        "2. 電源コードは、必ず付属のものを使用し、交流100Vのコンセントに直接差し込んでください。延長コードの使用は発熱の原因になります。",
        "3. 本体を水のかかる場所や湿気の多い場所、直射日光の当たる場所に置かないでください。故障や火災の原因になることがあります。",
        "4. お手入れの際は、電源プラグをコンセントから抜いてから、乾いた柔らかい布で拭いてください。シンナーやベンジンは使わないでください。",
        "5. 異常な音やにおいがしたときは、すぐに電源を切り、電源プラグを抜いて、お買い上げの販売店にご相談ください。",
        "6. 本製品の保証期間はお買い上げ日から1年間です。保証書に販売店名と購入日の記入があることをお確かめください。",
        "7. 修理を依頼されるときは、製品名、型番（KX-2040）、故障の状況をできるだけ詳しくお知らせください。",
        "8. 補修用性能部品の保有期間は、製造打ち切り後6年です。部品の入手ができない場合は修理をお断りすることがあります。",
        "9. 本書に記載の内容は、改良のため予告なく変更することがあります。最新の情報は当社ホームページでご確認いただけます。",
        "10. 使用済みの製品を廃棄する際は、お住まいの自治体の定める方法に従ってください。電池は取り外してから処分してください。",
        "11. 長期間使用しないときは、安全のため電源プラグをコンセントから抜いておいてください。ほこりがたまると火災の原因になります。",
        "12. 本製品は日本国内専用です。海外では電源電圧や放送方式が異なるため使用できません。",
    ]
    body = "<h1 style='font-size:14pt'>取扱説明書（安全上のご注意）</h1>"
    truth = ["取扱説明書（安全上のご注意）"]
    for para in paragraphs:
        body += f"<p style='font-size:8pt;line-height:1.5'>{esc(para)}</p>"
        truth.append(para)
    return page(body), truth


def mixed():
    lines = [
        "システム更新のお知らせ（Ver. 3.2.1）",
        "2025年9月12日（金）22:00〜翌6:00、サーバーのメンテナンスを行います。",
        "対象：社内ポータル（https://portal.example.co.jp）とメールシステム",
        "作業中はVPN接続（Cisco AnyConnect）が最大30分間切断されます。",
        "ご利用のPCはWindows 11 23H2以降、またはmacOS 14以降に更新してください。",
        "問い合わせ先：情報システム部 ヘルプデスク（内線１２３４、help@example.co.jp）",
        "受付時間は平日９：００〜１８：００です。緊急時は０３－１２３４－５６７８へ。",
        "This maintenance affects all users in Tokyo and Osaka offices.",
        "Please save your work before 21:45 JST on September 12.",
        "参考：前回（Ver. 3.1.0）の更新では、約2,400台の端末が対象でした。",
    ]
    body = "<h1 style='font-size:16pt'>" + esc(lines[0]) + "</h1>"
    for line in lines[1:]:
        body += f"<p style='font-size:10.5pt'>{esc(line)}</p>"
    return page(body), lines


def newsletter():
    left = ["春の健康診断のご案内", "今年度の定期健康診断を5月に実施します。対象は全従業員です。",
            "受診日は部署ごとに割り当てます。詳しい日程は各部署の掲示板をご確認ください。",
            "当日は朝食を抜いてお越しください。水やお茶は飲んでも構いません。",
            "都合が悪い場合は、4月25日までに総務部へ申し出てください。"]
    right = ["新しい食堂メニュー", "4月から社員食堂に週替わりの定食が加わります。",
             "地元の野菜を使った献立を中心に、栄養士が考えたメニューを用意しました。",
             "価格は一食450円で、これまでの定食と同じです。",
             "ご意見は食堂入口の投書箱か、総務部の窓口までお寄せください。"]
    col = "<div style='width:48%;font-size:10pt'>{}</div>"
    def column(items):
        return col.format(f"<h2>{esc(items[0])}</h2>" + "".join(f"<p>{esc(x)}</p>" for x in items[1:]))
    title = "社内報 みどりだより 第48号"
    body = (f"<h1>{esc(title)}</h1><div style='display:flex;justify-content:space-between'>"
            f"{column(left)}{column(right)}</div>")
    footer = "発行：総務部広報課 2025年4月1日"
    body += f"<p style='font-size:9pt;text-align:right;margin-top:8mm'>{esc(footer)}</p>"
    return page(body), [title] + left + right + [footer]


def vertical_notice():
    columns = ["お知らせ", "年末年始の休業について", "平素は格別のご愛顧を賜り、厚く御礼申し上げます。",
               "誠に勝手ながら、下記の期間を休業とさせていただきます。",
               "休業期間　十二月二十九日から一月三日まで", "一月四日より通常どおり営業いたします。",
               "休業中のお問い合わせは、営業開始後に順次お答えいたします。",
               "何卒ご理解のほどよろしくお願い申し上げます。", "株式会社みどり商事　総務部"]
    style = ".v { writing-mode: vertical-rl; height: 235mm; font-size: 16pt; line-height: 2.0; }"
    inner = "".join(f"<p class='serif'>{esc(c)}</p>" for c in columns)
    return page(f"<div class='v'>{inner}</div>", style), columns


def slides():
    title = "2025年度 上期 営業報告"
    bullets = ["売上高は前年同期比8.5%増の12億3千万円", "新規顧客数は計画の120社に対し135社を獲得",
               "主力製品Aの受注が関西地区で好調に推移", "下期は東北地区での販路拡大に注力します"]
    body = (f"<h1 style='font-size:30pt;margin-top:10mm'>{esc(title)}</h1>"
            + "".join(f"<p style='font-size:22pt;margin:6mm 0 0 15mm'>・{esc(b)}</p>" for b in bullets)
            + "<p style='font-size:14pt;text-align:right;margin-top:14mm'>営業企画部 2025年10月</p>")
    return page(body, landscape=True), [title] + ["・" + b for b in bullets] + ["営業企画部 2025年10月"]


DOCUMENTS = {
    "contract": contract,
    "estimate": estimate,
    "form": application_form,
    "manual": manual,
    "mixed": mixed,
    "newsletter": newsletter,
    "vertical": vertical_notice,
    "slides": slides,
}
