#include "web/PageScript.h"

namespace web {

// The page's script posts each event in the background and applies the answer in place: the
// components that changed, or the whole page. The page is busy (clicks do nothing, a wait
// cursor shows) from the moment a request goes out until its answer is applied; a timer tick
// that finds it busy goes out once it is free again, one pending tick per timer. A layout's
// click script may lift the lock (ReleaseLock) and post without it (GActivateLock=false). The
// session id travels in the form and in the tab's sessionStorage, so that a reload of the tab
// resumes its session while a new tab starts at the login page; a tab that resumes shows nothing
// of the start page meanwhile, and a session started from a direct link takes the address `/`,
// so that a reload resumes it too. An answer that is no page (time-out, logout, errors) replaces
// the document; an attachment is saved under its name.
// A post that gets no usable answer says so in a banner, never an alert, which would pile up on
// an unattended dashboard; the page is free again and its timers run on, so an auto refresh
// shows whatever the server answers once it is back.
const char* PageScript() {
  return "var busy=true,queued={},timers={},had={},resuming=false,GActivateLock=true;"
         "function F(){return document.getElementById('f');}"
         "function setBusy(b){busy=b;document.body.classList.toggle('c-busy',b);}"
         "function ReleaseLock(){setBusy(false);}"
         "function whenFree(){setBusy(false);var n=Object.keys(queued)[0];"
         "if(n){delete queued[n];ev(n,true);}}"
         "function fire(n){delete timers[n];if(busy)queued[n]=1;else ev(n,true);}"
         "function arm(t){var n;had=t;"
         "for(n in timers)if(!(n in t)){clearTimeout(timers[n]);delete timers[n];}"
         "for(n in queued)if(!(n in t))delete queued[n];"
         "for(n in t){clearTimeout(timers[n]);timers[n]=setTimeout(fire,t[n],n);}}"
         "function rearm(){for(var n in had)if(!(n in timers)&&!(n in queued))"
         "timers[n]=setTimeout(fire,had[n],n);}"
         "function alerts(a){a.forEach(function(m){alert(m);});}"
         "function banner(m){var b=document.getElementById('__banner');"
         "if(!m){if(b)b.remove();return;}"
         "if(!b){b=document.createElement('div');b.id='__banner';b.setAttribute('role','alert');"
         "document.body.appendChild(b);}b.textContent=m;}"
         "function failed(kind,reached){banner((reached?'The server\\'s answer could not be read. '"
         ":'The server could not be reached. ')+{click:'Please try again.',"
         "tick:'The page will try again by itself.',resume:'Please reload the page.'}[kind]);"
         "rearm();whenFree();}"
         "function done(){banner('');whenFree();}"
         "function keep(s){F().elements['__session'].value=s;"
         "if(s)sessionStorage.setItem('__session',s);}"
         "function start(resume){resuming=resume&&!!sessionStorage.getItem('__session');"
         "if(resuming)document.documentElement.classList.add('c-resume');}"
         "function boot(s){var k=sessionStorage.getItem('__session');"
         "keep(F().elements['__session'].value);"
         "if(resuming){post(new URLSearchParams({__session:k}),'resume');return;}"
         "arm(s.timers);setBusy(false);addEventListener('load',function(){alerts(s.alerts);});}"
         "function ev(n,tick){if(busy)return false;var f=F();"
         "document.querySelectorAll('[data-list]').forEach(function(l){var t=[],"
         "c=l.querySelectorAll('input[type=checkbox]');"
         "for(var i=0;i<c.length;i++)if(c[i].checked)t.push(c[i].value);"
         "l.querySelector('input[type=hidden]').value=t.join(',');});"
         "if(GActivateLock)setBusy(true);GActivateLock=true;f.elements['__event'].value=n;"
         "post(new URLSearchParams(new FormData(f)),tick?'tick':'click');return false;}"
         "function post(b,kind){var reached=false;"
         "fetch('/',{method:'POST',headers:{'X-In-Place':'1'},body:b,credentials:'same-origin'})"
         ".then(function(r){reached=true;return answer(r);})"
         ".catch(function(){failed(kind,reached);});}"
         "function "
         "answer(r){if(r.headers.get('X-Session-End'))sessionStorage.removeItem('__session');"
         "var d=r.headers.get('Content-Disposition')||'',t=r.headers.get('Content-Type')||'';"
         "if(/^attachment/.test(d))return r.blob().then(function(b){save(b,fileName(d));done();});"
         "if(t.indexOf('application/json')==0)return r.json().then(apply);"
         "return r.text().then(function(h){arm({});document.open();document.write(h);"
         "document.close();});}"
         "function fileName(d){var m=/filename\\*=UTF-8''([^;]*)/.exec(d);"
         "if(m)return decodeURIComponent(m[1]);m=/filename=\"([^\"]*)\"/.exec(d);"
         "return m?m[1]:'download';}"
         "function save(b,n){var a=document.createElement('a');a.href=URL.createObjectURL(b);"
         "a.download=n;document.body.appendChild(a);a.click();a.remove();"
         "setTimeout(URL.revokeObjectURL,60000,a.href);}"
         // Every part is found before any changes, so an answer that does not fit the page
         // leaves it as it was.
         "function apply(a){var f=F(),p,at;"
         "if(typeof a.page!='string'||typeof a.session!='string'||typeof a.timers!='object'"
         "||!Array.isArray(a.alerts))throw new Error('not an answer of this page');"
         "if(!('whole' in a))at=a.parts.map(function(x){var e=document.getElementById(x[0]);"
         "if(!e)throw new Error('no '+x[0]);return e;});"
         "f.elements['__page'].value=a.page;keep(a.session);"
         "if(a.session&&location.search)history.replaceState(history.state,'','/');"
         "document.title=a.title;if('whole' in "
         "a){document.getElementById('__page').outerHTML=a.whole;"
         "document.body.style.color=a.color;scrollTo(0,0);}"
         "else a.parts.forEach(function(x,i){at[i].outerHTML=x[1];});"
         "p=document.getElementById('__page');p.style.width=a.width+'px';p.style.height=a.height+'"
         "px';"
         "document.documentElement.classList.remove('c-resume');banner('');"
         "arm(a.timers);alerts(a.alerts);whenFree();}"
         "function key(e,n){if(e.key!=='Enter')return true;if(n)ev(n);return false;}";
}

}  // namespace web
