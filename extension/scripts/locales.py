# Writes _locales/{en,fr,ar}/messages.json from one table, so the three
# languages keep the same keys. Run from extension/ after changing a text.
import json
# key: (en, fr, ar, placeholders)
M = {
 "extName": ("Velmora Downloader","Velmora Downloader","Velmora Downloader",None),
 "extDescription": ("Sends browser downloads, links and video streams to Velmora Downloader.",
   "Envoie les téléchargements du navigateur, les liens et les flux vidéo à Velmora Downloader.",
   "يرسل تنزيلات المتصفح والروابط وبث الفيديو إلى Velmora Downloader.",None),
 "badgeNotRunning": ("Velmora Downloader is not running","Velmora Downloader n’est pas lancé","Velmora Downloader لا يعمل",None),
 "menuLink": ("Download with Velmora Downloader","Télécharger avec Velmora Downloader","التنزيل باستخدام Velmora Downloader",None),
 "menuAllLinks": ("Download all links with Velmora Downloader","Télécharger tous les liens avec Velmora Downloader","تنزيل كل الروابط باستخدام Velmora Downloader",None),
 "menuMedia": ("Download this media with Velmora Downloader","Télécharger ce média avec Velmora Downloader","تنزيل هذه الوسائط باستخدام Velmora Downloader",None),
 "connectedTo": ("Connected to Velmora Downloader $VERSION$","Connecté à Velmora Downloader $VERSION$","متصل بـ Velmora Downloader $VERSION$",{"version":{"content":"$1","example":"1.0.0"}}),
 "notRunning": ("Velmora Downloader is not running","Velmora Downloader n’est pas lancé","Velmora Downloader لا يعمل",None),
 "notRunningHint": ("Start Velmora Downloader, then open this window again. Until then, downloads stay in the browser.",
   "Lancez Velmora Downloader, puis rouvrez cette fenêtre. D’ici là, les téléchargements restent dans le navigateur.",
   "شغّل Velmora Downloader ثم افتح هذه النافذة من جديد. حتى ذلك الحين تبقى التنزيلات في المتصفح.",None),
 "portHint": ("The extension looks for it on port $PORT$. If you changed the port in the program, change it in the options too.",
   "L’extension le cherche sur le port $PORT$. Si vous avez changé le port dans le programme, changez-le aussi dans les options.",
   "تبحث الإضافة عنه على المنفذ $PORT$. إذا غيّرت المنفذ في البرنامج فغيّره في الخيارات أيضًا.",{"port":{"content":"$1","example":"7899"}}),
 "catchDownloads": ("Send browser downloads to Velmora Downloader","Envoyer les téléchargements du navigateur à Velmora Downloader","إرسال تنزيلات المتصفح إلى Velmora Downloader",None),
 "streamsTitle": ("Streams on this page","Flux sur cette page","البث في هذه الصفحة",None),
 "noStreams": ("No video or audio streams found on this page yet","Aucun flux vidéo ou audio trouvé sur cette page pour l’instant","لم يُعثر بعد على بث فيديو أو صوت في هذه الصفحة",None),
 "streamsOff": ("Stream detection is off","La détection des flux est désactivée","اكتشاف البث متوقف",None),
 "dashChoice": ("Velmora Downloader picks the quality","Velmora Downloader choisit la qualité","يختار Velmora Downloader الجودة",None),
 "downloadsTitle": ("Downloads in Velmora Downloader","Téléchargements dans Velmora Downloader","التنزيلات في Velmora Downloader",None),
 "noDownloads": ("No active downloads","Aucun téléchargement en cours","لا توجد تنزيلات نشطة",None),
 "download": ("Download","Télécharger","تنزيل",None),
 "pause": ("Pause","Pause","إيقاف مؤقت",None),
 "resume": ("Resume","Reprendre","استئناف",None),
 "cancel": ("Cancel","Annuler","إلغاء",None),
 "remaining": ("$TIME$ remaining","$TIME$ restant","متبقٍ $TIME$",{"time":{"content":"$1","example":"2 min"}}),
 "statusPending": ("Pending","En attente","معلّق",None),
 "statusPaused": ("Paused","En pause","متوقف مؤقتًا",None),
 "statusQueued": ("Queued","Dans la file","في الانتظار",None),
 "statusDownloading": ("Downloading","Téléchargement","جارٍ التنزيل",None),
 "openOptions": ("Options","Options","الخيارات",None),
 "sentToProgram": ("Opened in Velmora Downloader","Ouvert dans Velmora Downloader","فُتح في Velmora Downloader",None),
 "actionFailed": ("Velmora Downloader refused: $ERROR$","Velmora Downloader a refusé : $ERROR$","رفض Velmora Downloader: $ERROR$",{"error":{"content":"$1","example":"Download not found"}}),
 "optionsTitle": ("Velmora Downloader options","Options de Velmora Downloader","خيارات Velmora Downloader",None),
 "connectionSection": ("Connection","Connexion","الاتصال",None),
 "port": ("Port","Port","المنفذ",None),
 "portOptionHint": ("The port set in Velmora Downloader under Settings → Extensions (7899 unless you changed it).",
   "Le port indiqué dans Velmora Downloader, sous Paramètres → Extensions (7899 si vous ne l’avez pas changé).",
   "المنفذ المحدد في Velmora Downloader ضمن الإعدادات ← الإضافات (7899 ما لم تغيّره).",None),
 "portInvalid": ("Enter a port from 1 to 65535","Saisissez un port entre 1 et 65535","أدخل منفذًا من 1 إلى 65535",None),
 "downloadsSection": ("Browser downloads","Téléchargements du navigateur","تنزيلات المتصفح",None),
 "minSize": ("Minimum size (MB)","Taille minimale (Mo)","الحد الأدنى للحجم (ميغابايت)",None),
 "minSizeHint": ("Smaller downloads stay in the browser. 0 sends every size.","Les téléchargements plus petits restent dans le navigateur. 0 les envoie tous.","تبقى التنزيلات الأصغر في المتصفح. 0 يرسل كل الأحجام.",None),
 "skipExtensions": ("Skipped file extensions","Extensions de fichier ignorées","امتدادات الملفات المستثناة",None),
 "skipExtensionsHint": ("File extensions separated by commas, without dots","Extensions de fichier séparées par des virgules, sans point","امتدادات الملفات مفصولة بفواصل، دون نقاط",None),
 "skipSites": ("Skipped sites","Sites ignorés","المواقع المستثناة",None),
 "skipSitesHint": ("One site per line: example.com also covers its subdomains, *.example.com only the subdomains.",
   "Un site par ligne : example.com couvre aussi ses sous-domaines, *.example.com seulement les sous-domaines.",
   "موقع واحد في كل سطر: ⁦example.com⁩ يشمل نطاقاته الفرعية أيضًا، و⁦*.example.com⁩ النطاقات الفرعية فقط.",None),
 "streamsSection": ("Streams","Flux","البث",None),
 "detectStreams": ("Find video and audio streams on pages","Trouver les flux vidéo et audio sur les pages","البحث عن بث الفيديو والصوت في الصفحات",None),
 "accessSection": ("Site access","Accès aux sites","الوصول إلى المواقع",None),
 "accessGranted": ("Velmora Downloader can read cookies and find streams on every site.","Velmora Downloader peut lire les cookies et trouver les flux sur tous les sites.","يستطيع Velmora Downloader قراءة ملفات تعريف الارتباط والعثور على البث في كل المواقع.",None),
 "accessMissing": ("Site access is missing, so downloads go without their cookies and streams are not found. Missing: $LIST$",
   "L’accès aux sites manque : les téléchargements partent sans leurs cookies et les flux ne sont pas trouvés. Manquant : $LIST$",
   "الوصول إلى المواقع غير متاح، فتُرسَل التنزيلات دون ملفات تعريف الارتباط ولا يُعثر على البث. الناقص: $LIST$",{"list":{"content":"$1","example":"https://*/*"}}),
 "grantAccess": ("Allow access","Autoriser l’accès","السماح بالوصول",None),
 "saved": ("Saved","Enregistré","تم الحفظ",None),
}
for i, lang in enumerate(["en","fr","ar"]):
    out = {}
    for k,(en,fr,ar,ph) in M.items():
        e = {"message": (en,fr,ar)[i]}
        if ph: e["placeholders"] = ph
        out[k] = e
    json.dump(out, open(f"_locales/{lang}/messages.json","w"), ensure_ascii=False, indent=2)
    open(f"_locales/{lang}/messages.json","a").write("\n")
